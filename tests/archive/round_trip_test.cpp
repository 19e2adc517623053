#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "archive/encryption.h"
#include "archive/file_path.h"
#include "platform/disk_sync.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "tests/support/archive_testing.h"
#include "tests/support/raw_format.h"
#include "tests/support/streams.h"

using namespace otf::test;
using otf::FilePath;

namespace {

// One file to create, with the path relative to the source folder. The time is in seconds since
// 1970 and stays within 32 bits in every sample, so it must come back unchanged.
struct TreeFile {
    std::u16string path;
    Bytes content;
    std::int64_t time;
};

// The sizes sit on the edges of the 32767-byte unit that file data is cut into: nothing, one byte,
// exactly one unit, and one unit plus a single byte. The two large files span many units and end
// in a partial one. The last path proves that folder and file names outside ASCII survive.
std::vector<TreeFile> sampleFiles() {
    return {
        {u"tree/empty.txt", {}, 1000000000},
        {u"tree/one", {0x5A}, 1000000001},
        {u"tree/piece", randomBytes(32767, 1), 1100000000},
        {u"tree/piece+1", randomBytes(32768, 2), 1200000000},
        {u"tree/nested/deeper/text.log", textBytes(3 * 1024 * 1024 + 17, 3), 1300000000},
        {u"tree/nested/deeper/random.bin", randomBytes(2 * 1024 * 1024 + 5, 4), 1400000000},
        {u"tree/日本語フォルダ/ファイル名.txt", textBytes(4000, 5), 1500000000},
    };
}

// Agrees to the proposed path each time, so extraction neither skips nor renames an item.
class CollectAll : public otf::OutputPathResolver {
  public:
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
};

TEST(RoundTrip, TreeWithEveryKindOfItem) {
    TempDir source, dest;
    makeFolder(source / u"tree/empty folder");
    const auto files = sampleFiles();
    for (const auto& f : files) {
        makeFolder(FilePath(source / f.path).parent());
        writeBytes(source / f.path, f.content);
        ASSERT_TRUE(FilePath(source / f.path).setModifiedTime(f.time));
    }
    bool closed = false;
    const Bytes archive = writeArchive({source / u"tree"}, kPassword, &closed);
    EXPECT_TRUE(closed);

    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    CollectAll all;
    EXPECT_EQ(otf::extractArchive(in, kPassword, dest.path(), all).outcome,
              otf::Outcome::Extracted);

    EXPECT_TRUE(FilePath(dest / u"tree/empty folder").isFolder());
    EXPECT_TRUE(FilePath(dest / u"tree/empty folder").childNames()->empty());
    for (const auto& f : files) {
        SCOPED_TRACE(otf::toUtf8(f.path));
        EXPECT_EQ(readBytes(dest / f.path), f.content);
        EXPECT_EQ(FilePath(dest / f.path).modifiedTime(), f.time);
    }
    EXPECT_EQ(folderNames(dest / u"tree"), folderNames(source / u"tree"));
    EXPECT_EQ(folderNames(dest / u"tree/nested/deeper"),
              folderNames(source / u"tree/nested/deeper"));
}

TEST(RoundTrip, WrongPasswordWritesNothing) {
    TempDir source, dest;
    writeBytes(source / u"a", textBytes(100, 1));
    const Bytes archive = writeArchive({source / u"a"});

    // (Only the first N bytes of an N-unit password reach the key, so a wrong
    // password must differ early to be wrong at all.)
    for (const std::u16string& wrong :
         {std::u16string(u"other"), std::u16string(), std::u16string(u"xecret-パス")}) {
        std::stringstream in(std::string(archive.begin(), archive.end()),
                             std::ios::in | std::ios::binary);
        otf::Archive reader(wrong, otf::ArchiveMode::Read);
        reader.setInput(in);
        EXPECT_FALSE(reader.open());
        EXPECT_FALSE(reader.nextEntry());

        std::stringstream again(std::string(archive.begin(), archive.end()),
                                std::ios::in | std::ios::binary);
        ScriptedResolver resolver;
        EXPECT_EQ(otf::extractArchive(again, wrong, dest.path(), resolver).outcome,
                  otf::Outcome::Failed);
        EXPECT_TRUE(resolver.asked.empty());
    }
    EXPECT_TRUE(folderNames(dest.path()).empty());
}

TEST(RoundTrip, ExtractFileReplacesOnlyWhenComplete) {
    TempDir source, dest;
    const Bytes good = textBytes(50000, 7);
    writeBytes(source / u"doc", good);
    const Bytes archive = writeArchive({source / u"doc"});
    const RawArchive raw = parseRaw(archive);
    Bytes damaged = archive;
    damaged[static_cast<std::size_t>(raw.records[0].dataOffset) + 40] ^=
        0x20;  // inside the first unit

    const Bytes previous = {'k', 'e', 'e', 'p'};
    writeBytes(dest / u"doc", previous);
    {
        std::stringstream in(std::string(damaged.begin(), damaged.end()),
                             std::ios::in | std::ios::binary);
        otf::Archive reader(kPassword, otf::ArchiveMode::Read);
        reader.setInput(in);
        ASSERT_TRUE(reader.open());
        ASSERT_TRUE(reader.nextEntry());
        EXPECT_FALSE(otf::ArchiveTesting::extractFile(reader, dest / u"doc"));
        EXPECT_FALSE(otf::ArchiveTesting::extractFile(reader, dest / u"new"));
    }
    EXPECT_EQ(readBytes(dest / u"doc"), previous);
    EXPECT_EQ(folderNames(dest.path()),
              std::vector<std::u16string>{u"doc"});  // no partial, no temp
    {
        std::stringstream in(std::string(archive.begin(), archive.end()),
                             std::ios::in | std::ios::binary);
        otf::Archive reader(kPassword, otf::ArchiveMode::Read);
        reader.setInput(in);
        ASSERT_TRUE(reader.nextEntry());  // opens on demand
        EXPECT_TRUE(otf::ArchiveTesting::extractFile(reader, dest / u"doc"));
    }
    EXPECT_EQ(readBytes(dest / u"doc"), good);
}

// A real folder as users have them: every readable byte is stored, and what
// could not be read is left out without a record and reported.
TEST(Writer, WalkStoresEveryReadableItemAndReportsTheRest) {
    TempDir dir;
    const std::u16string top = dir / u"project";
    makeFolder(top);
    writeBytes(top + u"/a-before", textBytes(300, 1));
    writeBytes(top + u"/c-after", textBytes(400, 2));
    makeFolder(top + u"/.git");
    writeBytes(top + u"/.git/config", textBytes(50, 3));
    writeBytes(top + u"/.env", textBytes(20, 4));
    makeFolder(top + u"/locked");
    writeBytes(top + u"/locked/inside", {1});
    writeBytes(top + u"/secret", {2});
    struct Expected {
        std::u16string path;
        otf::ItemProblem problem;
    };
    std::vector<Expected> expectedFailures;
    // Dot-files are data: only Windows' hidden attribute hides anything.
    std::vector<std::u16string> expectedPaths = {u"project",          u"project\\a-before",
                                                 u"project\\c-after", u"project\\.env",
                                                 u"project\\.git",    u"project\\.git\\config"};
#ifndef _WIN32
    namespace fs = std::filesystem;
    expectedPaths.push_back(u"project\\linked");
    // A pipe would block an open() forever; a link to the folder itself would
    // never end; a dangling link cannot be read.
    ASSERT_EQ(::mkfifo(otf::toUtf8(top + u"/pipe").c_str(), 0600), 0);
    fs::create_symlink("a-before", native(top + u"/linked"));
    fs::create_symlink("..", native(top + u"/.git/up"));
    fs::create_symlink("missing", native(top + u"/dangling"));
    expectedFailures.push_back({top + u"/pipe", otf::ItemProblem::SpecialFile});
    expectedFailures.push_back({top + u"/dangling", otf::ItemProblem::Unreadable});
    expectedFailures.push_back({top + u"/.git/up", otf::ItemProblem::RepeatedFolder});
    setMode(top + u"/locked", 0);
    setMode(top + u"/secret", 0);
    expectedFailures.push_back({top + u"/locked", otf::ItemProblem::NotListable});
    expectedFailures.push_back({top + u"/secret", otf::ItemProblem::Unreadable});
#else
    // Modes keep no one out here.
    expectedPaths.insert(expectedPaths.end(),
                         {u"project\\locked", u"project\\locked\\inside", u"project\\secret"});
#endif
    RecordingProgress progress;
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        WithoutPrivileges unprivileged;
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        archive.setProgress(&progress);
        EXPECT_EQ(archive.addItem(top), expectedFailures.empty());
        EXPECT_TRUE(archive.close());
    }
    setMode(top + u"/locked", 0755);
    std::sort(progress.failures.begin(), progress.failures.end());
    std::sort(expectedFailures.begin(), expectedFailures.end(),
              [](const Expected& x, const Expected& y) { return x.path < y.path; });
    ASSERT_EQ(progress.failures.size(), expectedFailures.size());
    for (std::size_t i = 0; i < expectedFailures.size(); ++i) {
        EXPECT_EQ(progress.failures[i].first, expectedFailures[i].path);
        EXPECT_EQ(progress.failures[i].second, expectedFailures[i].problem);
    }

    const std::string text = out.str();
    const auto restored = readAll(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(restored.has_value());
    std::map<std::u16string, Bytes> stored;
    for (const Restored& r : *restored) {
        EXPECT_TRUE(r.extracted) << otf::toUtf8(r.path);
        stored[r.path] = r.data;
    }
    std::vector<std::u16string> paths;
    for (const auto& [path, data] : stored) paths.push_back(path);
    std::sort(expectedPaths.begin(), expectedPaths.end());
    EXPECT_EQ(paths, expectedPaths);
    EXPECT_EQ(stored[u"project\\c-after"], textBytes(400, 2));
    EXPECT_EQ(stored[u"project\\.git\\config"], textBytes(50, 3));
#ifndef _WIN32
    EXPECT_EQ(stored[u"project\\linked"], textBytes(300, 1));
#endif
}

// The file being written, and its temporary file, are never packed into it.
TEST(Writer, ExcludedFilesAreLeftOutOfTheWalk) {
    TempDir dir;
    makeFolder(dir / u"x");
    writeBytes(dir / u"x/a.bin", textBytes(100, 1));
    writeBytes(dir / u"x/out.vxar", textBytes(100, 2));
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        archive.excludeFromInput(FilePath(dir / u"x/out.vxar").nativeName());
        archive.excludeFromInput(FilePath(dir / u"x/missing.tmp").nativeName());
        EXPECT_TRUE(archive.addItem(dir / u"x/a.bin"));
        EXPECT_TRUE(archive.addItem(dir / u"x"));
        EXPECT_TRUE(archive.close());
    }
    const std::string text = out.str();
    const auto restored = readAll(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(restored.has_value());
    std::vector<std::u16string> paths;
    for (const Restored& r : *restored) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"a.bin", u"x", u"x\\a.bin"}));
}

TEST(Writer, ReadErrorFailsTheEntryAndDropsItsRecord) {
    TempDir dir;
    writeBytes(dir / u"good", textBytes(10, 1));
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        ASSERT_NE(archive.beginEntry(dir / u"good", 0), -1);
        BrokenReadBuf broken(100000);  // three units, then an I/O error
        std::istream in(&broken);
        EXPECT_FALSE(otf::ArchiveTesting::writeEntryData(archive, in));
        EXPECT_TRUE(archive.addItem(dir / u"good"));
        EXPECT_TRUE(archive.close());
    }
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());
    const RawArchive raw = parseRaw(bytes);
    // The failed entry left no record; its units lie unreferenced before the next one.
    ASSERT_EQ(raw.records.size(), 1u);
    EXPECT_EQ(raw.records[0].id, 2);
    EXPECT_GT(raw.records[0].dataOffset, 100000 / 32767 * 16);
    EXPECT_EQ(readUnits(bytes, raw.records[0]).plain.at(0), textBytes(10, 1));

    // Units written, every record dropped: no archive, and close says so.
    std::stringstream orphan(std::ios::in | std::ios::out | std::ios::binary);
    otf::Archive archive(kPassword, otf::ArchiveMode::Write);
    archive.setOutput(orphan);
    ASSERT_NE(archive.beginEntry(dir / u"good", 0), -1);
    BrokenReadBuf broken(100000);
    std::istream in(&broken);
    EXPECT_FALSE(otf::ArchiveTesting::writeEntryData(archive, in));
    EXPECT_FALSE(archive.close());
}

TEST(Writer, OutputFailureFailsTheAddAndTheClose) {
    TempDir dir;
    writeBytes(dir / u"big", randomBytes(200000, 1));
    writeBytes(dir / u"small", textBytes(10, 2));
    for (std::size_t limit : {std::size_t{0}, std::size_t{100}, std::size_t{150000}}) {
        SCOPED_TRACE(limit);
        FailingBuf sink(limit);
        std::ostream out(&sink);
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        EXPECT_FALSE(archive.addItem(dir / u"big"));
        EXPECT_FALSE(archive.addItem(dir / u"small"));
        EXPECT_FALSE(archive.close());
        EXPECT_FALSE(archive.close());  // the answer stays
    }
    // The index itself failing: the data fits, the rest does not.
    const Bytes full = writeArchive({dir / u"small"});
    for (std::size_t cut : {full.size() - 1, full.size() - 20, full.size() - 60}) {
        FailingBuf sink(cut);
        std::ostream out(&sink);
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        EXPECT_TRUE(archive.addItem(dir / u"small"));
        EXPECT_FALSE(archive.close()) << cut;
    }
}

TEST(Writer, RefusesToGrowPast2GiB) {
    TempDir dir;
    writeBytes(dir / u"data", randomBytes(100000, 1));
    writeBytes(dir / u"tiny", {1});
    // A stream that already stands near the limit.
    OffsetBuf sink((std::int64_t{1} << 31) - 50000);
    std::ostream out(&sink);
    otf::Archive archive(kPassword, otf::ArchiveMode::Write);
    archive.setOutput(out);
    EXPECT_FALSE(archive.addItem(dir / u"data"));
    EXPECT_TRUE(archive.addItem(dir / u"tiny"));
    EXPECT_TRUE(archive.close());  // index, key block and trailer still fit

    // The data fits, the index does not: never reported complete.
    OffsetBuf nearly((std::int64_t{1} << 31) - 40);
    std::ostream nearlyOut(&nearly);
    otf::Archive second(kPassword, otf::ArchiveMode::Write);
    second.setOutput(nearlyOut);
    EXPECT_TRUE(second.addItem(dir / u"tiny"));
    EXPECT_FALSE(second.close());

    OffsetBuf full((std::int64_t{1} << 31) - 10);
    std::ostream fullOut(&full);
    otf::Archive third(kPassword, otf::ArchiveMode::Write);
    third.setOutput(fullOut);
    EXPECT_FALSE(third.addItem(dir / u"tiny"));
}

TEST(Writer, RefusesFilesOf2GiB) {
    TempDir dir;
    const std::u16string huge = dir / u"huge";
    writeBytes(huge, {});
    std::error_code error;
    std::filesystem::resize_file(native(huge), std::uint64_t{1} << 31, error);  // sparse
    if (error) GTEST_SKIP() << "cannot make a 2 GiB file here";
    EXPECT_EQ(FilePath(huge).size(), -1);
    EXPECT_EQ(FilePath(huge).size64(), std::int64_t{1} << 31);

    writeBytes(dir / u"ok", {1, 2});
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        EXPECT_FALSE(archive.addItem(huge));
        EXPECT_TRUE(archive.addItem(dir / u"ok"));
        EXPECT_TRUE(archive.close());
    }
    std::filesystem::remove(native(huge));
    const std::string text = out.str();
    const RawArchive raw = parseRaw(Bytes(text.begin(), text.end()));
    ASSERT_EQ(raw.records.size(), 1u);
    EXPECT_EQ(raw.records[0].name(), u"ok");
}

TEST(Writer, SkipsNamesNoEntryCanCarry) {
    struct Case {
        std::u16string name;
        bool topLevel, storable;
    };
    const Case cases[] = {
        {std::u16string(127, u'a'), false, true},
        {std::u16string(128, u'a'), false, false},
        {std::u16string(127, u'日'), false, true},
        {u"", true, true},  // a drive root
        {u"", false, false},
        {u"..", false, false},
        {u".", false, false},
        {u"a\\b", false, false},
        {u"a/b", false, false},
        {std::u16string(u"a\0b", 3), false, false},
        {u"c:d", false, false},
        {u". .", false, false},
        // Windows cannot create these; no build writes them.
        {u"a<b", false, false},
        {u"a>b", false, false},
        {u"a\"b", false, false},
        {u"a|b", false, false},
        {u"a?b", false, false},
        {u"a*b", false, false},
        {u"tab\there", false, false},
        {u"end.", false, false},
        {u"end ", false, false},
        {u"CON", false, false},
        {u"nul.txt", false, false},
        {u"Com1", false, false},
        {u"lpt9.tar.gz", false, false},
        {u"AUX ", false, false},
        {u"COM0", false, true},
        {u"CONSOLE", false, true},
        {u"LPT10", false, true},
        {u"con-fig", false, true},
        {u"..a", false, true},
        {u".hidden", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(otf::isStorableEntryName(c.name, c.topLevel), c.storable)
            << otf::toUtf8(c.name) << " top=" << c.topLevel;
    }

    TempDir dir;
    const std::u16string longName(128, u'x');
    makeFolder(dir / u"root");
    makeFolder(dir / (u"root/" + longName));
    writeBytes(dir / (u"root/" + longName + u"/inside"), {1});
    writeBytes(dir / u"root/kept", {2});
    writeBytes(dir / (u"root/" + std::u16string(127, u'y')), {3});
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        EXPECT_FALSE(archive.skippedInvalidNames());
        EXPECT_TRUE(archive.addItem(dir / u"root"));
        EXPECT_TRUE(archive.skippedInvalidNames());
        EXPECT_TRUE(archive.close());
    }
    const std::string text = out.str();
    const auto restored = readAll(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(restored.has_value());
    std::vector<std::u16string> paths;
    for (const auto& r : *restored) paths.push_back(r.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"root", u"root\\kept",
                                                  u"root\\" + std::u16string(127, u'y')}));
}

TEST(Writer, LeavesOutWhatIsDeeperThanAReaderTakes) {
#ifdef _WIN32
    // The depth rule is the walk's own, the same in both builds; under Wine,
    // 1,024 nested folders cost four minutes of path lookups.
    GTEST_SKIP() << "checked by the native build";
#endif
    TempDir dir;
    std::u16string deepest = dir / u"d";
    makeFolder(deepest);
    for (std::int32_t depth = 2; depth <= otf::format::kMaxEntryDepth; ++depth) {
        deepest += u"/d";
        makeFolder(deepest);
    }
    writeBytes(deepest + u"/f", {1});     // one level too deep
    writeBytes(deepest + u"/../g", {2});  // as deep as it may be
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        EXPECT_TRUE(archive.addItem(dir / u"d"));
        EXPECT_TRUE(archive.skippedInvalidNames());
        EXPECT_TRUE(archive.close());
    }
    const std::string text = out.str();
    const auto restored = readAll(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(restored->size(), static_cast<std::size_t>(otf::format::kMaxEntryDepth + 1));
    const auto file = std::find_if(restored->begin(), restored->end(),
                                   [](const Restored& r) { return !r.isFolder; });
    ASSERT_NE(file, restored->end());
    EXPECT_EQ(file->data, (Bytes{2}));
}

TEST(Writer, NoOutputAddsNothing) {
    TempDir dir;
    writeBytes(dir / u"a", {1});
    otf::Archive archive(kPassword, otf::ArchiveMode::Write);
    EXPECT_EQ(archive.beginEntry(dir / u"a", 0), -1);
    EXPECT_TRUE(archive.addItem(dir / u"a"));
    EXPECT_TRUE(archive.close());
}

// The archive is on the disk before the run reports it written: flushed
// while the earlier file still stands, its folder synced after the move.
TEST(RoundTrip, EncryptFlushesTheArchiveBeforeItReports) {
    TempDir dir;
    writeBytes(dir / u"in.txt", textBytes(100, 1));
    const std::u16string target = dir / u"out.vxar";
    writeBytes(target, {'o', 'l', 'd'});
    struct Recorder : otf::DiskSync {
        std::vector<std::pair<otf::SyncStep, Bytes>> seen;  // the target at each step
        std::u16string target;
        bool sync(otf::SyncStep step, const std::u16string&,
                  const std::function<bool()>& flush) override {
            seen.emplace_back(step, readBytes(target));
            return flush();
        }
    } recorder;
    recorder.target = target;
    otf::DiskSync* const previous = otf::setDiskSync(&recorder);
    const otf::EncryptionResult result =
        otf::encryptItems(FilePath(target).nativeName(), kPassword, {dir / u"in.txt"});
    otf::setDiskSync(previous);
    EXPECT_TRUE(result.written);
    const Bytes written = readBytes(target);
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0], std::make_pair(otf::SyncStep::File, Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(recorder.seen[1], std::make_pair(otf::SyncStep::Folder, written));
}

// A time a record cannot hold is stored at the nearer end of its range and
// said; wrapping it would turn 2040 into 1903. The ends themselves fit.
TEST(Writer, ClampsTimesOutsideTheRecordsRange) {
    constexpr std::int64_t kLast = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kFirst = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        std::int64_t time;
        std::int64_t stored;
        bool reported;
    };
    const Case cases[] = {
        {"2040-01-01", 2208988800, kLast, true},
        {"1800-01-01", -5364662400, kFirst, true},
        {"2038-01-19 03:14:07", kLast, kLast, false},
        {"1901-12-13 20:45:52", kFirst, kFirst, false},
        {"2000-01-01", 946684800, 946684800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::u16string file = dir / u"f.txt";
        writeBytes(file, {1, 2, 3});
        const std::u16string native = FilePath(file).nativeName();
        otf::FileStatus status;
        if (!otf::setFileTimes(native, c.time, c.time) ||
            otf::readFileStatus(native, status) != otf::StatusResult::Ok ||
            status.modifiedTime != c.time) {
            std::cout << "skipped: this file system does not hold " << c.name << "\n";
            continue;
        }
        RecordingProgress progress;
        std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
        {
            otf::Archive archive(kPassword, otf::ArchiveMode::Write);
            archive.setOutput(out);
            archive.setProgress(&progress);
            EXPECT_TRUE(archive.addItem(file));  // stored all the same
            EXPECT_TRUE(archive.close());
        }
        const std::string text = out.str();
        const RawArchive raw = parseRaw(Bytes(text.begin(), text.end()));
        ASSERT_EQ(raw.records.size(), 1u);
        EXPECT_EQ(raw.records[0].modifiedTime, c.stored);
        using Failures = std::vector<std::pair<std::u16string, otf::ItemProblem>>;
        const Failures expected =
            c.reported ? Failures{{file, otf::ItemProblem::TimeClamped}} : Failures{};
        EXPECT_EQ(progress.failures, expected);
    }
}

TEST(EncryptRun, TopLevelNameClashes) {
    using Clashes = std::vector<std::pair<std::u16string, std::u16string>>;
    struct Case {
        std::vector<std::u16string> paths;
        Clashes clashes;
    };
    // Each clash pairs a later item with the first one of that name: three items called "x" give
    // (0,1) and (0,2), but not (1,2). Whole last components are compared, so "x.txt", "x.txt.bak"
    // and "x" do not clash, while one path given twice does.
    const Case cases[] = {
        {{u"a/x.txt", u"b/x.txt", u"c/y.txt"}, {{u"a/x.txt", u"b/x.txt"}}},
        {{u"a/x.txt", u"a/x.txt"}, {{u"a/x.txt", u"a/x.txt"}}},
        {{u"a/x", u"b/x", u"c/x"}, {{u"a/x", u"b/x"}, {u"a/x", u"c/x"}}},
        {{u"a/x.txt", u"a/x.txt.bak", u"x"}, {}},
        // Letters of another case are another name; a Windows restore asks
        // about the second as about any file already there.
        {{u"a/x.txt", u"b/X.txt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(otf::toUtf8(c.paths.back()));
        Clashes found;
        for (const otf::NameClash& clash : otf::topLevelNameClashes(c.paths))
            found.emplace_back(c.paths[clash.first], c.paths[clash.second]);
        EXPECT_EQ(found, c.clashes);
    }
}

// The second of two items of one name is left out and said; the first and
// the rest make the archive.
TEST(EncryptRun, LeavesOutASecondItemOfTheSameName) {
    TempDir dir;
    for (const char16_t* folder : {u"a", u"b", u"c"}) makeFolder(dir / folder);
    writeBytes(dir / u"a/x.txt", {'a'});
    writeBytes(dir / u"b/x.txt", {'b'});
    writeBytes(dir / u"c/y.txt", {'c'});
    const std::u16string target = dir / u"out.vxar";
    RecordingProgress progress;
    const otf::EncryptionResult result =
        otf::encryptItems(FilePath(target).nativeName(), kPassword,
                          {dir / u"a/x.txt", dir / u"b/x.txt", dir / u"c/y.txt"}, &progress);
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(result.itemsFailed);
    using Failures = std::vector<std::pair<std::u16string, otf::ItemProblem>>;
    EXPECT_EQ(progress.failures, (Failures{{dir / u"b/x.txt", otf::ItemProblem::DuplicateName}}));
    const auto restored = readAll(readBytes(target));
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(restored->size(), 2u);
    EXPECT_EQ((*restored)[0].path, u"x.txt");
    EXPECT_EQ((*restored)[0].data, Bytes{'a'});
    EXPECT_EQ((*restored)[1].path, u"y.txt");
}

// Sources that come to more than an archive holds end the run before its
// first byte, though each alone would fit.
TEST(EncryptRun, RefusesSourcesPastTheLimitBeforeWriting) {
    TempDir dir;
    const std::int64_t each = (std::int64_t{3} << 29);  // 1.5 GiB
    for (const char16_t* name : {u"one.bin", u"two.bin"}) {
        writeBytes(dir / name, {});
        std::error_code error;
        std::filesystem::resize_file(native(dir / name), each, error);  // sparse
        if (error) GTEST_SKIP() << "cannot make a 1.5 GiB file here";
    }
    const std::u16string target = dir / u"out.vxar";
    RecordingProgress progress;
    const otf::EncryptionResult result = otf::encryptItems(
        FilePath(target).nativeName(), kPassword, {dir / u"one.bin", dir / u"two.bin"}, &progress);
    EXPECT_EQ(result.error, otf::ArchiveError::TooLarge);
    EXPECT_EQ(result.sourceBytes, 2 * each);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(progress.items.empty());
    EXPECT_EQ(progress.bytes, 0);
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::u16string>{u"one.bin", u"two.bin"}));
}

}  // namespace
