// A racing writer against a restore: while the restore runs, another thread
// keeps exchanging the folder it restores into with a link to a folder
// outside the destination, for every overwrite answer and thread count.
// Nothing may land outside, whatever the interleaving.
#include <gtest/gtest.h>

#ifdef __linux__
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "archive/extraction.h"
#include "cli/overwrite.h"
#include "platform/text.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/archives.h"
#include "tests/support/raw_format.h"
#include "tests/support/scratch.h"

namespace otf::cli {
namespace {

namespace fs = std::filesystem;
using test::Scratch;
using test::u16;

constexpr int kFiles = 400;
constexpr int kRounds = 3;

// The same answer to every question, except "y" (go into it) for the folder
// "sub" itself.
class FixedAsker : public OverwriteAsker {
  public:
    explicit FixedAsker(std::u16string answer) : answer_(std::move(answer)) {}
    std::optional<std::u16string> ask(const std::u16string& question) override {
        if (question.find(u"/sub ") != std::u16string::npos) return std::u16string(u"y");
        return answer_;
    }

  private:
    std::u16string answer_;
};

std::string name(int i) { return "x" + std::to_string(i) + ".txt"; }

// The desktop's and the decryptor's save-as, answered with a name beside the
// target in its folder.
class SaveBeside : public OutputPathResolver {
  public:
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
    std::u16string resolveRestorePath(const std::u16string& target, bool,
                                      TargetFound found) override {
        const bool folder = target.size() > 4 && target.compare(target.size() - 4, 4, u"/sub") == 0;
        replace_ = folder || found == TargetFound::Nothing;
        return replace_ ? target : target + u".saved";
    }
    bool mayReplace() const override { return replace_; }

  private:
    bool replace_ = false;
};

// Everything in `folder` that is not exactly what `expected` holds.
int strangers(const fs::path& folder, const std::map<std::string, std::string>& expected) {
    int count = 0;
    for (const auto& item : fs::directory_iterator(folder)) {
        const auto found = expected.find(item.path().filename().string());
        std::ifstream in(item.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (found == expected.end() || text.str() != found->second) ++count;
    }
    return count;
}

TEST(RestoreRace, NothingLandsOutsideWhileAFolderIsSwappedForALink) {
    Scratch scratch;
    const fs::path root = scratch.root();
    fs::create_directories(root / "src" / "sub");
    for (int i = 0; i < kFiles; ++i) std::ofstream(root / "src" / "sub" / name(i)) << "new" << i;
    ASSERT_TRUE(test::writeArchive(root / "race.vxar", test::kPassword, {root / "src" / "sub"}));
    std::ifstream file(root / "race.vxar", std::ios::binary);
    const std::string archive{std::istreambuf_iterator<char>(file), {}};

    // The folder outside holds every name, so that a look through the link
    // sees each target taken.
    std::map<std::string, std::string> outsideFiles;
    for (int i = 0; i < kFiles; ++i) outsideFiles[name(i)] = "outside" + std::to_string(i);

    struct Mode {
        const char* what;
        OverwriteMode mode;
        const char16_t* answer;  // for Ask
    };
    const Mode modes[] = {
        {"replace", OverwriteMode::Replace, nullptr},
        {"skip", OverwriteMode::Skip, nullptr},
        {"rename", OverwriteMode::Rename, nullptr},
        {"ask: y", OverwriteMode::Ask, u"y"},
        {"ask: Y (all)", OverwriteMode::Ask, u"Y"},
        {"ask: N (all)", OverwriteMode::Ask, u"N"},
        {"ask: r", OverwriteMode::Ask, u"r"},
        {"save as a name beside", OverwriteMode::Ask, nullptr},
    };
    // Into a new folder, where the files' names are free, and into one that
    // holds every name already, where each file meets the answer.
    for (const bool filled : {false, true})
        for (const Mode& mode : modes) {
            for (const unsigned threads : {1u, 2u}) {
                long swaps = 0;
                int outside = 0;
                for (int round = 0; round < kRounds; ++round) {
                    SCOPED_TRACE(std::string(mode.what) + ", threads " + std::to_string(threads) +
                                 ", round " + std::to_string(round) + (filled ? ", filled" : ""));
                    const fs::path dest = root / "dest", away = root / "away";
                    fs::remove_all(dest);
                    fs::remove_all(away);
                    fs::create_directories(away);
                    for (const auto& [n, text] : outsideFiles) std::ofstream(away / n) << text;
                    fs::create_directories(dest);
                    fs::create_directory_symlink(away, dest / "lnk");
                    if (filled) {
                        fs::create_directories(dest / "sub");
                        for (int i = 0; i < kFiles; ++i)
                            std::ofstream(dest / "sub" / name(i)) << "old";
                    }

                    // Bounded: it stops when the restore returns.
                    std::atomic<bool> done{false};
                    std::atomic<long> exchanged{0};
                    const std::string sub = (dest / "sub").string(), lnk = (dest / "lnk").string();
                    std::thread racer([&] {
                        while (!done.load()) {
                            if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, lnk.c_str(),
                                            RENAME_EXCHANGE) == 0) {
                                exchanged.fetch_add(1);
                            }
                        }
                    });
                    FixedAsker asker(mode.answer != nullptr ? mode.answer : u"");
                    OverwriteResolver cli(mode.mode, &asker);
                    SaveBeside beside;
                    OutputPathResolver& resolver =
                        mode.mode == OverwriteMode::Ask && mode.answer == nullptr
                            ? static_cast<OutputPathResolver&>(beside)
                            : cli;
                    std::istringstream in(archive, std::ios::binary);
                    extractArchive(in, test::kPassword, u16(dest), resolver, nullptr, threads);
                    done.store(true);
                    racer.join();
                    swaps += exchanged.load();
                    if (exchanged.load() % 2 != 0) {
                        ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, lnk.c_str(),
                                              RENAME_EXCHANGE),
                                  0);
                    }
                    const int here = strangers(away, outsideFiles);
                    EXPECT_EQ(here, 0);
                    outside += here;
                    // Whatever was restored is inside and is what the archive holds.
                    for (const auto& item : fs::recursive_directory_iterator(dest)) {
                        if (item.is_symlink() || !item.is_regular_file()) continue;
                        std::ifstream restored(item.path(), std::ios::binary);
                        std::stringstream text;
                        text << restored.rdbuf();
                        EXPECT_TRUE(text.str().compare(0, 3, "new") == 0 || text.str() == "old")
                            << item.path();
                    }
                }
                std::cout << "race " << (filled ? "into a full folder, " : "into a new folder, ")
                          << mode.what << ", " << threads << " thread(s): " << kRounds
                          << " rounds, " << swaps << " swaps, " << outside << " files outside\n";
            }
        }
}

// A name of 100 kana (300 bytes) is more than Linux takes: in every mode the
// entry fails with that reason, never "exists, skipped".
TEST(RestoreNames, TooLongForTheSystemFailsWithItsReason) {
    const std::u16string longName(100, u'\u3042');
    test::RawRecord record = test::makeRecord(1, 0, longName, false);
    test::Bytes data;
    test::appendUnits(data, {'h', 'i'}, record.iv.data());
    record.dataSize = static_cast<std::int32_t>(data.size());
    record.sourceSize = 2;
    const test::Bytes archive = test::buildRaw(data, test::serializeRecord(record));
    for (const OverwriteMode mode :
         {OverwriteMode::Ask, OverwriteMode::Replace, OverwriteMode::Skip, OverwriteMode::Rename}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Scratch scratch;
        FixedAsker asker(u"y");
        OverwriteResolver resolver(mode, &asker);
        std::istringstream in(std::string(archive.begin(), archive.end()), std::ios::binary);
        const ExtractionResult result =
            extractArchive(in, test::kPassword, u16(scratch.root()), resolver);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.systemError, ENAMETOOLONG);
        EXPECT_EQ(result.failedPath, longName);
        EXPECT_TRUE(resolver.skipped.empty());
    }
}

// A tree 300 folders deep, each holding an empty file, restored beside a
// copy of itself under every answer, with 64 descriptors: the folders held
// stay bounded, the rest are reopened through the nearest held one.
TEST(RestoreDepth, DeepTreeWithFewDescriptors) {
    constexpr std::int32_t kDepth = 300;
    std::vector<test::RawRecord> records;
    for (std::int32_t level = 0; level < kDepth; ++level) {
        const std::int32_t folder = 2 * level + 1, parent = level == 0 ? 0 : 2 * level - 1;
        records.push_back(test::makeRecord(folder, parent, u"d", true));
        records.push_back(test::makeRecord(folder + 1, folder, u"f", false));
    }
    test::Bytes table;
    for (const auto& r : records) {
        const test::Bytes b = test::serializeRecord(r);
        table.insert(table.end(), b.begin(), b.end());
    }
    const test::Bytes archive = test::buildRaw({}, table);
    for (const OverwriteMode mode :
         {OverwriteMode::Replace, OverwriteMode::Skip, OverwriteMode::Rename}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Scratch scratch;
        // The same tree there already, every name taken.
        fs::path there = scratch.root();
        for (std::int32_t level = 0; level < kDepth; ++level) {
            there /= "d";
            fs::create_directory(there);
            std::ofstream(there / "f");
        }
        OverwriteResolver resolver(mode, nullptr);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit few = saved;
        few.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        std::istringstream in(std::string(archive.begin(), archive.end()), std::ios::binary);
        const ExtractionResult result =
            extractArchive(in, test::kPassword, u16(scratch.root()), resolver, nullptr, 1);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_NE(result.outcome, Outcome::Failed) << result.systemError;
        if (mode == OverwriteMode::Rename) {
            // The top folder took the next free name; all below it is new.
            fs::path renamed = scratch.root() / "d (1)";
            for (std::int32_t level = 1; level < kDepth; ++level) renamed /= "d";
            EXPECT_TRUE(fs::exists(renamed / "f"));
        }
    }
}

#ifdef VALLIX_NO_EXCLUSIVE_RENAME
// Where neither an exclusive rename nor a link can be made, the restore
// commits by an exclusive copy: a new file and the next free name restore,
// and what was there is never replaced.
TEST(RestoreCommit, WithoutExclusiveRenameOrLinksNothingIsReplaced) {
    Scratch scratch;
    const fs::path root = scratch.root();
    fs::create_directories(root / "src");
    std::ofstream(root / "src" / "a.txt") << "new a";
    std::ofstream(root / "src" / "b.txt") << "new b";
    ASSERT_TRUE(test::writeArchive(root / "two.vxar", u"secret-password-1",
                                   {root / "src" / "a.txt", root / "src" / "b.txt"}));
    std::ofstream(root / "pw") << "secret-password-1\n";
    fs::permissions(root / "pw", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    fs::create_directories(root / "out");
    std::ofstream(root / "out" / "a.txt") << "mine";
    for (const char* mode : {"rename", "skip"}) {
        SCOPED_TRACE(mode);
        fs::remove(root / "out" / "b.txt");
        fs::remove(root / "out" / "a (1).txt");
        test::CliCall call{{"decrypt", "-q", "--password-file", "pw", "-C", "out", "--overwrite",
                            mode, "two.vxar"}};
        call.env = std::string("LD_PRELOAD=") + VALLIX_NO_EXCLUSIVE_RENAME;
        const test::CliRun run = test::runVallix(root, call);
        EXPECT_EQ(run.status, mode == std::string("rename") ? 0 : 4);
        auto text = [&](const char* name) {
            std::ifstream in(root / "out" / name, std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            return all.str();
        };
        EXPECT_EQ(text("a.txt"), "mine");
        EXPECT_EQ(text("b.txt"), "new b");
        EXPECT_EQ(fs::exists(root / "out" / "a (1).txt"), mode == std::string("rename"));
        if (mode == std::string("rename")) EXPECT_EQ(text("a (1).txt"), "new a");
    }
}
#endif

}  // namespace
}  // namespace otf::cli
#endif
