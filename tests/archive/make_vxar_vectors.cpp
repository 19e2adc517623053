// Wrote the archives of tests/data/vxar once, each with its .case file. The
// writer takes its IVs from the system's generator, so a second run would
// make other bytes: a case whose .vxar exists is never written again. New
// cases may be added here; existing ones stay as they are.
//   make_vxar_vectors tests/data/vxar
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file_path.h"
#include "archive/format.h"
#include "platform/text.h"
#include "tests/support/archive_testing.h"

namespace {

using otf::FilePath;
using Bytes = std::string;

constexpr std::int64_t kTime = 1600000000;  // 2020-09-13, every source item

std::string utf8(const std::u16string& s) { return otf::toUtf8(s); }

std::string sha256(const Bytes& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

Bytes text(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"vallix", "archive", "unit", "key", "the", "folder"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) out += std::string(kWords[rng() % 6]) + (rng() % 9 ? " " : "\n");
    out.resize(size);
    return out;
}

// The source tree of one case, below a scratch folder.
class Sources {
  public:
    explicit Sources(const std::u16string& root) : root_(root) {}
    std::u16string file(const std::u16string& path, const Bytes& data) {
        const std::u16string full = root_ + u"/" + path;
        FilePath(FilePath(full).parent()).makeFolders();
        std::ofstream(otf::toNativePath(full), std::ios::binary) << data;
        FilePath(full).setModifiedTime(kTime);
        return full;
    }
    std::u16string folder(const std::u16string& path) {
        const std::u16string full = root_ + u"/" + path;
        FilePath(full).makeFolders();
        return full;
    }

  private:
    std::u16string root_;
};

struct Case {
    const char* name;
    const char* comment;
    std::u16string password;      // what the archive was written with
    std::u16string readPassword;  // what the .case file gives the reader
    const char* outcome;          // otf::Outcome name
    const char* error;            // otf::ArchiveError name
    // Makes the sources and returns the dropped items.
    std::function<std::vector<std::u16string>(Sources&)> sources;
    // Changes the archive before close() (its records still writable).
    std::function<void(otf::Archive&)> beforeClose;
    // Changes the bytes after writing (given the writer's password).
    std::function<void(Bytes&, const std::u16string&)> damage;
    // What a reader leaves in the destination: "file PATH" / "folder PATH".
    std::vector<std::pair<std::string, std::u16string>> restored;
};

// Where the units of entry `id` start, as the reader sees them.
std::int32_t dataOffsetOf(const Bytes& archive, const std::u16string& password, std::int32_t id) {
    std::istringstream in(archive, std::ios::binary);
    otf::Archive reader(password, otf::ArchiveMode::Read);
    reader.setInput(in);
    if (!reader.open()) return -1;
    const otf::ArchiveEntry* e = reader.entry(id);
    return e ? e->dataOffset : -1;
}

std::vector<Case> cases() {
    const std::u16string pw = u"secret-パス";
    std::vector<Case> list;
    list.push_back({"one-file",
                    "One small text file: the plainest archive.",
                    pw,
                    pw,
                    "Extracted",
                    "None",
                    [](Sources& s) { return std::vector{s.file(u"a.txt", text(1000, 1))}; },
                    nullptr,
                    nullptr,
                    {{"file", u"a.txt"}}});
    list.push_back({"empty-file",
                    "A file of 0 bytes: no data units, dataOffset 0 and dataSize 0.",
                    pw,
                    pw,
                    "Extracted",
                    "None",
                    [](Sources& s) { return std::vector{s.file(u"empty.dat", "")}; },
                    nullptr,
                    nullptr,
                    {{"file", u"empty.dat"}}});
    list.push_back({"unit-boundary",
                    "32767 bytes make one data unit, 32768 make two (the second holds one "
                    "byte).",
                    pw,
                    pw,
                    "Extracted",
                    "None",
                    [](Sources& s) {
                        return std::vector{s.file(u"exact.bin", randomBytes(32767, 2)),
                                           s.file(u"over.bin", randomBytes(32768, 3))};
                    },
                    nullptr,
                    nullptr,
                    {{"file", u"exact.bin"}, {"file", u"over.bin"}}});
    list.push_back(
        {"tree",
         "A file and a folder tree with Japanese names dropped together: parent ids, "
         "paths joined with \\, folders before their contents.",
         pw,
         pw,
         "Extracted",
         "None",
         [](Sources& s) {
             s.file(u"photos/一枚目.jpg", randomBytes(5000, 4));
             s.file(u"photos/深い/memo.txt", text(300, 5));
             s.folder(u"photos/空");
             return std::vector{s.file(u"report.txt", text(2000, 6)), s.folder(u"photos")};
         },
         nullptr,
         nullptr,
         {{"file", u"report.txt"},
          {"folder", u"photos"},
          {"file", u"photos/一枚目.jpg"},
          {"folder", u"photos/深い"},
          {"file", u"photos/深い/memo.txt"},
          {"folder", u"photos/空"}}});
    list.push_back({"only-folders",
                    "Folders and nothing else: each folder's dataSize is minus its dataOffset; "
                    "the run ends with outcome None (no message).",
                    pw,
                    pw,
                    "None",
                    "None",
                    [](Sources& s) {
                        s.folder(u"empty/inner");
                        return std::vector{s.folder(u"empty")};
                    },
                    nullptr,
                    nullptr,
                    {{"folder", u"empty"}, {"folder", u"empty/inner"}}});
    list.push_back({"large-text",
                    "200000 bytes of text: seven units chained in CBC from one entry IV.",
                    pw,
                    pw,
                    "Extracted",
                    "None",
                    [](Sources& s) { return std::vector{s.file(u"big.txt", text(200000, 7))}; },
                    nullptr,
                    nullptr,
                    {{"file", u"big.txt"}}});
    list.push_back(
        {"long-names",
         "An astral-plane name and a name of 127 UTF-16 units, the writer's longest "
         "(nameLength 255 in the record).",
         pw,
         pw,
         "Extracted",
         "None",
         [](Sources& s) {
             return std::vector{s.file(u"\U0001F512鍵.txt", text(100, 8)),
                                s.file(std::u16string(123, u'n') + u".txt", text(100, 9))};
         },
         nullptr,
         nullptr,
         {{"file", u"\U0001F512鍵.txt"}, {"file", std::u16string(123, u'n') + u".txt"}}});
    list.push_back({"long-password",
                    "A password of 32 units (the longest) with Japanese characters: the key is "
                    "the first 32 bytes of its UTF-16LE text.",
                    u"長いパスワード-abcdefghijklmnopqrstuvwx",
                    u"長いパスワード-abcdefghijklmnopqrstuvwx",
                    "Extracted",
                    "None",
                    [](Sources& s) { return std::vector{s.file(u"k.txt", text(500, 10))}; },
                    nullptr,
                    nullptr,
                    {{"file", u"k.txt"}}});
    list.push_back({"wrong-password",
                    "Read with a password that differs in its first character: refused by the "
                    "verifier block, nothing written.",
                    pw,
                    u"Secret-パス",
                    "Failed",
                    "WrongPassword",
                    [](Sources& s) { return std::vector{s.file(u"a.txt", text(1000, 11))}; },
                    nullptr,
                    nullptr,
                    {}});
    list.push_back({"half-key",
                    "Read with a password that differs only in its last character: it restores, "
                    "because the key is the first N bytes (not 2N) of the UTF-16LE text of N "
                    "units. Archives in the field depend on this.",
                    pw,
                    u"secret-パズ",
                    "Extracted",
                    "None",
                    [](Sources& s) { return std::vector{s.file(u"a.txt", text(1000, 21))}; },
                    nullptr,
                    nullptr,
                    {{"file", u"a.txt"}}});
    list.push_back(
        {"truncated",
         "The tree archive cut 10 bytes short: the trailer is gone, and what stands in its "
         "place points at no key block, so the reader cannot tell it from any other file "
         "(NotArchive; the message is the one for damaged files).",
         pw,
         pw,
         "Failed",
         "NotArchive",
         [](Sources& s) {
             s.file(u"photos/a.jpg", randomBytes(3000, 12));
             return std::vector{s.file(u"report.txt", text(2000, 13)), s.folder(u"photos")};
         },
         nullptr,
         [](Bytes& b, const std::u16string&) { b.resize(b.size() - 10); },
         {}});
    list.push_back({"damaged-unit",
                    "One byte flipped inside the second file's data unit: the first file is "
                    "restored, the second fails and ends the run.",
                    pw,
                    pw,
                    "Failed",
                    "Damaged",
                    [](Sources& s) {
                        return std::vector{s.file(u"first.txt", text(4000, 14)),
                                           s.file(u"second.txt", text(4000, 15))};
                    },
                    nullptr,
                    [](Bytes& b, const std::u16string& password) {
                        // Past the second file's length prefix, inside its first unit.
                        const std::int32_t at = dataOffsetOf(b, password, 2);
                        if (at >= 0) b[static_cast<std::size_t>(at) + 4 + 20] ^= 0x5a;
                    },
                    {{"file", u"first.txt"}}});
    list.push_back({"not-an-archive",
                    "Plain text named .vxar: no trailer, no key block, nothing written.",
                    pw,
                    pw,
                    "Failed",
                    "NotArchive",
                    nullptr,
                    nullptr,
                    nullptr,
                    {}});
    list.push_back(
        {"refused-name",
         "An entry named \"..\" (the writer never stores it; written here by renaming "
         "the entry before the index): the reader refuses the whole table.",
         pw,
         pw,
         "Failed",
         "Damaged",
         [](Sources& s) {
             return std::vector{s.file(u"a.txt", text(100, 16)), s.file(u"b.txt", text(100, 17))};
         },
         [](otf::Archive& a) { otf::ArchiveTesting::record(a, 2)->name = u".."; },
         nullptr,
         {}});
    list.push_back(
        {"parent-loop",
         "A file that names itself as its parent: the reader refuses the table "
         "instead of walking the loop.",
         pw,
         pw,
         "Failed",
         "Damaged",
         [](Sources& s) {
             return std::vector{s.file(u"a.txt", text(100, 18)), s.file(u"b.txt", text(100, 19))};
         },
         [](otf::Archive& a) { otf::ArchiveTesting::record(a, 2)->parentId = 2; },
         nullptr,
         {}});
    list.push_back(
        {"overlapping-data",
         "Three files, the third's record pointing at the first one's units (same range, "
         "same IV): data ranges that overlap make the table damaged, and nothing is written.",
         pw,
         pw,
         "Failed",
         "Damaged",
         [](Sources& s) {
             return std::vector{s.file(u"a.txt", text(3000, 21)), s.file(u"b.txt", text(100, 22)),
                                s.file(u"c.txt", text(100, 23))};
         },
         [](otf::Archive& a) {
             otf::ArchiveEntry& third = *otf::ArchiveTesting::record(a, 3);
             const otf::ArchiveEntry& first = *otf::ArchiveTesting::record(a, 1);
             third.dataOffset = first.dataOffset;
             third.dataSize = first.dataSize;
             third.entryIv = first.entryIv;
         },
         nullptr,
         {}});
    list.push_back(
        {"data-in-index",
         "The last file's dataSize reaches 16 bytes into the index (over the verifier "
         "block): a data range outside the data area makes the table damaged.",
         pw,
         pw,
         "Failed",
         "Damaged",
         [](Sources& s) {
             return std::vector{s.file(u"a.txt", text(100, 24)), s.file(u"b.txt", text(100, 25))};
         },
         [](otf::Archive& a) { otf::ArchiveTesting::record(a, 2)->dataSize += 16; },
         nullptr,
         {}});
    return list;
}

bool writeCase(const Case& c, const std::u16string& scratch, const std::u16string& outDir) {
    const std::u16string base = outDir + u"/" + otf::fromUtf8(c.name);
    if (FilePath(base + u".vxar").exists()) {
        std::printf("%s: kept\n", c.name);
        return true;
    }
    const std::u16string root = scratch + u"/" + otf::fromUtf8(c.name);
    Sources sources(root);
    Bytes archive;
    if (c.sources) {
        const std::vector<std::u16string> items = c.sources(sources);
        std::ostringstream out(std::ios::binary);
        {
            otf::Archive writer(c.password, otf::ArchiveMode::Write);
            writer.setOutput(out);
            for (const auto& item : items) {
                if (!writer.addItem(item)) {
                    std::fprintf(stderr, "%s: cannot add %s\n", c.name, utf8(item).c_str());
                    return false;
                }
            }
            // The last entry joins the table only when committed.
            if (c.beforeClose && otf::ArchiveTesting::commitEntry(writer)) c.beforeClose(writer);
            if (!writer.close()) return false;
        }
        archive = out.str();
    } else {
        archive = text(200, 20);
    }
    if (c.damage) c.damage(archive, c.password);

    std::ofstream(otf::toNativePath(base + u".vxar"), std::ios::binary) << archive;
    std::ofstream info(otf::toNativePath(base + u".case"), std::ios::binary);
    info << "# " << c.comment << "\n";
    info << "password: " << utf8(c.readPassword) << "\n";
    info << "outcome: " << c.outcome << "\n";
    info << "error: " << c.error << "\n";
    // Past the trailer the key block and the verifier depend on the build
    // values: the driver skips the case in a build with other ones.
    if (std::string(c.error) != "NotArchive") {
        info << "verifier-text: " << otf::format::kVerifierText << "\n";
        info << "format-password: " << utf8(std::u16string(otf::format::kFormatPassword)) << "\n";
    }
    for (const auto& [kind, path] : c.restored) {
        if (kind == "folder") {
            info << "folder: " << utf8(path) << "\n";
            continue;
        }
        std::ifstream in(otf::toNativePath(root + u"/" + path), std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        info << "file: " << sha256(data) << " " << data.size() << " " << kTime << " " << utf8(path)
             << "\n";
    }
    std::printf("%s: written (%zu bytes)\n", c.name, archive.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_vxar_vectors <folder>\n", stderr);
        return 2;
    }
    const std::u16string outDir = otf::fromUtf8(argv[1]);
    char scratchTemplate[] = "/tmp/vxar-vectors-XXXXXX";
    if (!mkdtemp(scratchTemplate)) return 1;
    const std::u16string scratch = otf::fromUtf8(scratchTemplate);
    bool ok = true;
    for (const Case& c : cases()) ok = writeCase(c, scratch, outDir) && ok;
    std::error_code ignored;
    std::filesystem::remove_all(scratchTemplate, ignored);
    return ok ? 0 : 1;
}
