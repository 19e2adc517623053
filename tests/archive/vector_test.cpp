// The archives of tests/data/vxar, written once by make_vxar_vectors and
// never again: each is restored and the outcome and the restored tree are
// compared with its .case file. A change to the bytes the writer makes or to
// what the reader accepts shows up here even when writer and reader moved
// together.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "archive/file_path.h"
#include "archive/format.h"
#include "platform/text.h"
#include "sha256.h"
#include "tests/support/files.h"

namespace otf::test {
namespace {

const std::u16string kVectorFolder = otf::fromUtf8(VALLIX_SOURCE_DIR "/tests/data/vxar");

struct Expected {
    std::string comment;
    std::u16string password;
    std::string outcome;
    std::string error;
    // The build values the archive was written with; empty where its outcome
    // does not depend on them (it fails before the key block).
    std::string verifierText;
    std::string formatPassword;
    // Relative path with "/" -> "folder" or "file <sha256> <size> <mtime>".
    std::map<std::string, std::string> tree;
};

Expected readCase(const std::u16string& path) {
    std::ifstream in(otf::toNativePath(path), std::ios::binary);
    EXPECT_TRUE(in.is_open()) << otf::toUtf8(path);
    Expected e;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(": ");
        if (line.rfind("# ", 0) == 0) {
            e.comment += line.substr(2);
        } else if (colon == std::string::npos) {
            ADD_FAILURE() << "unreadable line: " << line;
        } else {
            const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
            if (key == "password") {
                e.password = otf::fromUtf8(value);
            } else if (key == "outcome") {
                e.outcome = value;
            } else if (key == "error") {
                e.error = value;
            } else if (key == "verifier-text") {
                e.verifierText = value;
            } else if (key == "format-password") {
                e.formatPassword = value;
            } else if (key == "folder") {
                e.tree[value] = "folder";
            } else if (key == "file") {
                // <sha256> <size> <mtime> <path>; the path may hold spaces.
                std::istringstream fields(value);
                std::string sha, size, time;
                fields >> sha >> size >> time;
                std::string rest;
                std::getline(fields, rest);
                e.tree[rest.substr(1)] = "file " + sha + " " + size + " " + time;
            } else {
                ADD_FAILURE() << "unknown key: " << key;
            }
        }
    }
    return e;
}

// What the destination holds after the run, in the .case file's terms.
void listTree(const otf::FilePath& folder, const std::string& prefix,
              std::map<std::string, std::string>& tree) {
    for (const otf::FilePath& item : folder.list()) {
        const std::string path = prefix + otf::toUtf8(item.name());
        if (item.isFolder()) {
            tree[path] = "folder";
            listTree(item, path + "/", tree);
        } else {
            const Bytes data = readBytes(item.text());
            tree[path] = "file " + sha256Hex(std::string(data.begin(), data.end())) + " " +
                         std::to_string(data.size()) + " " + std::to_string(item.modifiedTime());
        }
    }
}

const char* outcomeName(otf::Outcome outcome) {
    switch (outcome) {
        case otf::Outcome::None:
            return "None";
        case otf::Outcome::Extracted:
            return "Extracted";
        case otf::Outcome::Failed:
            return "Failed";
        case otf::Outcome::AllSkipped:
            return "AllSkipped";
        case otf::Outcome::PartlySkipped:
            return "PartlySkipped";
    }
    return "?";
}

const char* errorName(otf::ArchiveError error) {
    switch (error) {
        case otf::ArchiveError::None:
            return "None";
        case otf::ArchiveError::WrongPassword:
            return "WrongPassword";
        case otf::ArchiveError::Damaged:
            return "Damaged";
        case otf::ArchiveError::NotArchive:
            return "NotArchive";
        case otf::ArchiveError::WriteFailed:
            return "WriteFailed";
        case otf::ArchiveError::Cancelled:
            return "Cancelled";
        case otf::ArchiveError::OutOfMemory:
            return "OutOfMemory";
        case otf::ArchiveError::TooLarge:
            return "TooLarge";
    }
    return "?";
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const std::u16string& name :
         otf::FilePath(kVectorFolder).childNames().value_or(std::vector<std::u16string>{})) {
        const std::string text = otf::toUtf8(name);
        if (text.size() > 5 && text.compare(text.size() - 5, 5, ".case") == 0)
            names.push_back(text.substr(0, text.size() - 5));
    }
    return names;
}

// Answers every question with the proposed path: nothing exists there.
class WriteEverything : public otf::OutputPathResolver {
  public:
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
};

class ArchiveVector : public ::testing::TestWithParam<std::string> {};

// A build with other values cannot read the archive, which says nothing
// about its reader: such a build skips the case and names what it needs.
bool builtWithOtherValues(const Expected& e) {
    const std::string verifier(otf::format::kVerifierText);
    const std::string formatPassword = otf::toUtf8(std::u16string(otf::format::kFormatPassword));
    return (!e.verifierText.empty() && e.verifierText != verifier) ||
           (!e.formatPassword.empty() && e.formatPassword != formatPassword);
}

TEST_P(ArchiveVector, RestoresAsItsCaseFileSays) {
    const std::u16string base = kVectorFolder + u"/" + otf::fromUtf8(GetParam());
    const Expected expected = readCase(base + u".case");
    SCOPED_TRACE(expected.comment);
    if (builtWithOtherValues(expected)) {
        GTEST_SKIP() << "written with VALLIX_VERIFIER_TEXT=" << expected.verifierText
                     << " and VALLIX_FORMAT_PASSWORD=" << expected.formatPassword
                     << "; this build uses other values";
    }
    TempDir destination;
    std::ifstream input(otf::toNativePath(base + u".vxar"), std::ios::binary);
    ASSERT_TRUE(input.is_open());
    WriteEverything resolver;
    const otf::ExtractionResult result =
        otf::extractArchive(input, expected.password, destination.path(), resolver);
    EXPECT_EQ(outcomeName(result.outcome), expected.outcome);
    EXPECT_EQ(errorName(result.error), expected.error);

    std::map<std::string, std::string> tree;
    listTree(otf::FilePath(destination.path()), "", tree);
    EXPECT_EQ(tree, expected.tree);
}

INSTANTIATE_TEST_SUITE_P(Vxar, ArchiveVector, ::testing::ValuesIn(caseNames()),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The page's rows ask for paths by id in any order (a scroll back, a jump
// to the end): each is spelt as the walk in id order spells it.
TEST(ArchiveVectors, EntryPathSpellsAnyEntryAsTheWalkDoes) {
    const std::u16string base = kVectorFolder + u"/tree";
    const Expected expected = readCase(base + u".case");
    if (builtWithOtherValues(expected)) GTEST_SKIP() << "written with other build values";
    std::ifstream input(otf::toNativePath(base + u".vxar"), std::ios::binary);
    ASSERT_TRUE(input.is_open());
    otf::Archive reader(expected.password, otf::ArchiveMode::Read);
    reader.setInput(input);
    EXPECT_EQ(reader.entryPath(1), u"");  // not open yet
    ASSERT_TRUE(reader.open());
    std::vector<std::pair<std::int32_t, std::u16string>> walked;
    while (reader.nextEntry()) {
        walked.emplace_back(reader.currentEntry().id, reader.currentEntryPath());
    }
    ASSERT_GT(walked.size(), 3u);
    for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
        EXPECT_EQ(reader.entryPath(it->first), it->second) << it->first;
    }
    // Every other entry, then the first again: no spelling left over.
    for (std::size_t i = 0; i < walked.size(); i += 2) {
        EXPECT_EQ(reader.entryPath(walked[i].first), walked[i].second);
    }
    EXPECT_EQ(reader.entryPath(walked.front().first), walked.front().second);
    EXPECT_EQ(reader.entryPath(0), u"");
    EXPECT_EQ(reader.entryPath(walked.back().first + 1), u"");
}

// A moved or empty vector folder must not pass as "no cases, no failures".
TEST(ArchiveVectors, TheFolderHoldsCases) { EXPECT_FALSE(caseNames().empty()); }

}  // namespace
}  // namespace otf::test
