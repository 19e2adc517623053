// The writer and reader with worker threads: the bytes are the one-thread
// bytes, failures end the same way, and a cancel stops the pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "archive/extraction.h"
#include "archive/file_path.h"
#include "archive/unit_pipeline.h"
#include "platform/text.h"
#include "tests/support/archive_testing.h"
#include "tests/support/archives.h"
#include "tests/support/raw_format.h"
#include "tests/support/streams.h"

using namespace otf::test;

namespace {

constexpr std::size_t kPiece = 32767;
const unsigned kThreadCounts[] = {2, 3, 8};

// The same IVs in the same order for every archive it is given to.
std::function<void(std::uint8_t*, std::size_t)> countingIvs() {
    auto count = std::make_shared<unsigned>(0);
    return [count](std::uint8_t* iv, std::size_t size) {
        ++*count;
        for (std::size_t i = 0; i < size; ++i) {
            iv[i] = static_cast<std::uint8_t>(1 + (*count * 31 + i * 7) % 127);
        }
    };
}

struct Written {
    Bytes bytes;
    bool added = false;
    otf::ArchiveError error = otf::ArchiveError::None;
    bool closed = false;
    RecordingProgress progress;
};

// Writes `items` with fixed IVs and `threads` threads.
Written writeWith(unsigned threads, const std::vector<std::u16string>& items,
                  std::int64_t stopAfter = -1) {
    Written w;
    w.progress.stopAfter = stopAfter;
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write, countingIvs());
        archive.setThreadCount(threads);
        archive.setOutput(out);
        archive.setProgress(&w.progress);
        w.added = true;
        for (const auto& item : items) w.added = archive.addItem(item) && w.added;
        w.error = archive.error();
        w.closed = archive.close();
    }
    const std::string text = out.str();
    w.bytes.assign(text.begin(), text.end());
    return w;
}

// Every file entry of an archive read with `threads` threads, as the reader
// left it: its path, whether it extracted, the error, the bytes written.
struct Extracted {
    std::u16string path;
    bool ok = false;
    otf::ArchiveError error = otf::ArchiveError::None;
    Bytes data;
    bool operator==(const Extracted& o) const {
        return path == o.path && ok == o.ok && error == o.error && data == o.data;
    }
};

struct ReadBack {
    std::vector<Extracted> files;
    std::int64_t progressBytes = 0;
    std::int64_t payload = 0;
};

// `pieceBytes` > 0: each entry restored a piece at a time, about that many
// archive bytes a piece.
ReadBack readWith(unsigned threads, const Bytes& archive, std::int64_t stopAfter = -1,
                  std::int64_t pieceBytes = 0) {
    ReadBack back;
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    RecordingProgress progress;
    progress.stopAfter = stopAfter;
    otf::Archive reader(kPassword, otf::ArchiveMode::Read);
    reader.setThreadCount(threads);
    reader.setInput(in);
    reader.setProgress(&progress);
    if (!reader.open()) {
        ADD_FAILURE() << "the archive does not open";
        return back;
    }
    back.payload = reader.payloadBytes();
    while (reader.nextEntry()) {
        if (reader.currentEntry().isFolder) continue;
        Extracted e;
        e.path = reader.currentEntryPath();
        std::stringstream out(std::ios::out | std::ios::binary);
        if (pieceBytes > 0) {
            using Step = otf::Archive::DataStep;
            Step step = reader.beginEntryData(out);
            while (step == Step::More) step = reader.continueEntryData(out, pieceBytes);
            e.ok = step == Step::Done;
        } else {
            e.ok = reader.extractEntryData(out);
        }
        e.error = reader.error();
        const std::string text = out.str();
        e.data.assign(text.begin(), text.end());
        const bool cancelled = e.error == otf::ArchiveError::Cancelled;
        back.files.push_back(std::move(e));
        if (cancelled) break;
    }
    back.progressBytes = progress.bytes;
    return back;
}

// Where two byte strings first differ, for a readable failure.
std::string firstDifference(const Bytes& a, const Bytes& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at " + std::to_string(at);
}

// Files at every unit boundary that matters, text and random, in one folder.
struct Sources {
    TempDir dir;
    std::map<std::u16string, Bytes> contents;  // by entry path
    Sources() {
        makeFolder(dir / u"set");
        const std::size_t sizes[] = {0,          1,          kPiece - 1,    kPiece,
                                     kPiece + 1, 2 * kPiece, 2 * kPiece + 1};
        std::uint32_t seed = 1;
        for (const std::size_t size : sizes) {
            add(u"text-" + otf::fromUtf8(std::to_string(size)), textBytes(size, seed++));
            add(u"random-" + otf::fromUtf8(std::to_string(size)), randomBytes(size, seed++));
        }
        add(u"text-large", textBytes(3 * 1024 * 1024 + 11, seed++));
        add(u"random-large", randomBytes(2 * 1024 * 1024 + 3, seed++));
    }
    void add(const std::u16string& name, const Bytes& data) {
        writeBytes(dir / (u"set/" + name), data);
        contents[u"set\\" + name] = data;
    }
};

const Sources& sources() {
    static const Sources s;
    return s;
}

TEST(Pipeline, ThreadsWriteTheOneThreadBytesAndReadThemBack) {
    const Sources& s = sources();
    const std::vector<std::u16string> items = {s.dir / u"set", s.dir / u"set/text-1"};
    const Written one = writeWith(1, items);
    ASSERT_TRUE(one.added);
    ASSERT_TRUE(one.closed);
    // The IV source covers every IV: without it two writes never match.
    EXPECT_TRUE(writeWith(1, items).bytes == one.bytes);

    for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Written many = writeWith(threads, items);
        EXPECT_TRUE(many.added);
        EXPECT_TRUE(many.closed);
        EXPECT_TRUE(many.bytes == one.bytes) << firstDifference(many.bytes, one.bytes);
        EXPECT_EQ(many.progress.bytes, one.progress.bytes);

        const ReadBack back = readWith(threads, many.bytes);
        ASSERT_EQ(back.files.size(), s.contents.size() + 1);
        for (const Extracted& e : back.files) {
            SCOPED_TRACE(otf::toUtf8(e.path));
            EXPECT_TRUE(e.ok);
            const auto found = s.contents.find(e.path);
            const Bytes& expected =
                found != s.contents.end() ? found->second : s.contents.at(u"set\\text-1");
            EXPECT_TRUE(e.data == expected) << firstDifference(e.data, expected);
        }
        EXPECT_EQ(back.progressBytes, back.payload);
    }
    // In pieces of a unit, or of a few, the restore is the same.
    const ReadBack whole = readWith(1, one.bytes);
    for (const std::int64_t piece : {std::int64_t{1}, std::int64_t{100000}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const ReadBack pieces = readWith(1, one.bytes, -1, piece);
        EXPECT_TRUE(pieces.files == whole.files);
        EXPECT_EQ(pieces.progressBytes, whole.progressBytes);
    }
}

// A tree of many small files, with large ones among them and items that fail
// mid-tree (files that do not open, and on POSIX links to a file that opens
// and then fails to read): the threads write the one-thread bytes, report
// the same failures and progress, and a stop midway ends them at the same
// byte.
TEST(Pipeline, TreesOfSmallFilesWriteTheOneThreadBytes) {
    TempDir dir;
    const std::u16string top = dir / u"tree";
    makeFolder(top);
    const std::size_t sizes[] = {0,
                                 1,
                                 700,
                                 5000,
                                 kPiece - 1,
                                 kPiece,
                                 kPiece + 1,
                                 40000,
                                 2 * kPiece,
                                 3 * kPiece + 9,
                                 4 * kPiece - 1,
                                 4 * kPiece,
                                 5 * kPiece + 3};
    std::map<std::u16string, Bytes> contents;  // by entry path
    std::vector<std::u16string> locked;
    std::uint32_t seed = 100;
    // Modes keep out everyone but root (whose fsuid trick would also keep it
    // out of the link target below).
#ifndef _WIN32
    const bool lockable = ::geteuid() != 0;
#else
    const bool lockable = false;
#endif
    for (int n = 0; n < 150; ++n) {
        const std::u16string name =
            u"f" + otf::fromUtf8(std::to_string(n / 30)) + u"/n" + otf::fromUtf8(std::to_string(n));
        if (n % 30 == 0) makeFolder(top + u"/" + name.substr(0, name.find(u'/')));
        const std::size_t size = sizes[n % (sizeof sizes / sizeof sizes[0])];
        const Bytes data = n % 2 != 0 ? textBytes(size, seed++) : randomBytes(size, seed++);
        writeBytes(top + u"/" + name, data);
        if (n % 23 == 11 && lockable) {
            locked.push_back(top + u"/" + name);
        } else {
            std::u16string entry = u"tree\\" + name;
            std::replace(entry.begin(), entry.end(), u'/', u'\\');
            contents[entry] = data;
        }
    }
    std::size_t failing = locked.size();
#ifndef _WIN32
    // Linked files are stored in a round of their own, one after another.
    makeFolder(top + u"/links");
    for (int n = 0; n < 8; ++n) {
        const std::u16string link = top + u"/links/l" + otf::fromUtf8(std::to_string(n));
        std::filesystem::create_symlink(
            n % 4 == 2 ? std::filesystem::path("/proc/self/mem") : native(top + u"/f0/n1"),
            native(link));
        if (n % 4 == 2) ++failing;
    }
#endif
    for (const std::u16string& path : locked) setMode(path, 0);
    const Written one = writeWith(1, {top});
    EXPECT_EQ(one.added, failing == 0);
    ASSERT_TRUE(one.closed);
    EXPECT_EQ(one.progress.failures.size(), failing);
    const ReadBack back = readWith(1, one.bytes);
    std::size_t checked = 0;
    for (const Extracted& e : back.files) {
        const auto found = contents.find(e.path);
        if (found == contents.end()) continue;  // the links
        ++checked;
        EXPECT_TRUE(e.ok && e.data == found->second) << otf::toUtf8(e.path);
    }
    EXPECT_EQ(checked, contents.size());

    const std::int64_t stopAfter = one.progress.bytes / 2;
    const Written oneStopped = writeWith(1, {top}, stopAfter);
    EXPECT_EQ(oneStopped.error, otf::ArchiveError::Cancelled);
    for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Written many = writeWith(threads, {top});
        EXPECT_EQ(many.added, one.added);
        EXPECT_TRUE(many.closed);
        EXPECT_TRUE(many.bytes == one.bytes) << firstDifference(many.bytes, one.bytes);
        EXPECT_EQ(many.progress.bytes, one.progress.bytes);
        EXPECT_EQ(many.progress.items, one.progress.items);
        EXPECT_EQ(many.progress.failures, one.progress.failures);

        const Written stopped = writeWith(threads, {top}, stopAfter);
        EXPECT_FALSE(stopped.added);
        EXPECT_EQ(stopped.error, otf::ArchiveError::Cancelled);
        EXPECT_FALSE(stopped.closed);
        EXPECT_EQ(stopped.progress.bytes, oneStopped.progress.bytes);
        EXPECT_EQ(stopped.progress.items, oneStopped.progress.items);
        EXPECT_EQ(stopped.progress.failures, oneStopped.progress.failures);
    }
    for (const std::u16string& path : locked) setMode(path, 0644);
}

// Large files one after another, in folders and between small ones: each
// entry's chain runs on the workers, handed from thread to thread unit by
// unit, and the threads write the one-thread bytes, progress and reports;
// a stop inside a large entry ends them at the same byte.
TEST(Pipeline, TreesOfLargeFilesWriteTheOneThreadBytes) {
    TempDir dir;
    const std::u16string top = dir / u"tree";
    makeFolder(top);
    makeFolder(top + u"/a");
    makeFolder(top + u"/b");
    const struct {
        const char16_t* name;
        std::size_t size;
        bool text;
    } files[] = {
        {u"a/1", 40 * kPiece + 5, true},
        {u"a/2", 33 * kPiece, false},
        {u"a/3", 700, true},
        {u"a/4", 25 * kPiece - 1, true},
        {u"b/1", 5 * kPiece + 1, false},
        {u"b/2", 64 * kPiece + 100, true},
        {u"b/3", 17 * kPiece + 3, false},
        {u"c", 9 * kPiece, true},
    };
    std::map<std::u16string, Bytes> contents;  // by entry path
    std::uint32_t seed = 500;
    for (const auto& f : files) {
        const Bytes data = f.text ? textBytes(f.size, seed++) : randomBytes(f.size, seed++);
        writeBytes(top + u"/" + f.name, data);
        std::u16string entry = u"tree\\" + std::u16string(f.name);
        std::replace(entry.begin(), entry.end(), u'/', u'\\');
        contents[entry] = data;
    }
    const Written one = writeWith(1, {top});
    ASSERT_TRUE(one.added);
    ASSERT_TRUE(one.closed);
    // Stopped inside b/2, the largest.
    const std::int64_t stopAfter = one.progress.bytes * 3 / 4;
    const Written oneStopped = writeWith(1, {top}, stopAfter);
    EXPECT_EQ(oneStopped.error, otf::ArchiveError::Cancelled);
    for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Written many = writeWith(threads, {top});
        EXPECT_TRUE(many.added);
        EXPECT_TRUE(many.closed);
        EXPECT_TRUE(many.bytes == one.bytes) << firstDifference(many.bytes, one.bytes);
        EXPECT_EQ(many.progress.bytes, one.progress.bytes);
        EXPECT_EQ(many.progress.items, one.progress.items);

        const ReadBack back = readWith(threads, many.bytes);
        std::size_t checked = 0;
        for (const Extracted& e : back.files) {
            const auto found = contents.find(e.path);
            if (found == contents.end()) continue;  // the folders
            ++checked;
            EXPECT_TRUE(e.ok && e.data == found->second) << otf::toUtf8(e.path);
        }
        EXPECT_EQ(checked, contents.size());

        const Written stopped = writeWith(threads, {top}, stopAfter);
        EXPECT_EQ(stopped.error, otf::ArchiveError::Cancelled);
        EXPECT_FALSE(stopped.closed);
        EXPECT_EQ(stopped.progress.bytes, oneStopped.progress.bytes);
        EXPECT_EQ(stopped.progress.items, oneStopped.progress.items);
    }
}

// One entry of seven units followed by a small one, damaged in each way a
// reader meets: the threads fail the same entry with the same error, after
// writing and reporting the same bytes as one thread.
TEST(Pipeline, DamagedUnitsFailAsWithOneThread) {
    TempDir dir;
    writeBytes(dir / u"big", randomBytes(6 * kPiece + 100, 9));
    writeBytes(dir / u"small", textBytes(500, 10));
    const Written w = writeWith(1, {dir / u"big", dir / u"small"});
    ASSERT_TRUE(w.closed);
    const Bytes& archive = w.bytes;
    const RawArchive raw = parseRaw(archive);
    ASSERT_EQ(raw.records.size(), 2u);
    const RawRecord& big = raw.records[0];
    const RawUnits units = readUnits(archive, big);
    ASSERT_EQ(units.lengths.size(), 7u);
    // Where unit `k` starts (its length prefix).
    const auto unitAt = [&](std::size_t k) {
        std::size_t at = static_cast<std::size_t>(big.dataOffset);
        for (std::size_t i = 0; i < k; ++i) at += 4 + static_cast<std::size_t>(units.lengths[i]);
        return at;
    };
    const auto setLength = [](Bytes& b, std::size_t at, std::uint32_t length) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
    };

    struct Case {
        const char* what;
        Bytes archive;
    };
    std::vector<Case> cases;
    {
        Bytes b = archive;
        b[unitAt(3) + 4 + 100] ^= 0x01;
        cases.push_back({"a changed byte inside unit 3", b});
    }
    {
        Bytes b = archive;
        b[unitAt(2) - 1] ^= 0x40;  // the chaining value unit 2 starts from
        cases.push_back({"the last block of unit 1 changed", b});
    }
    {
        Bytes b = archive;
        setLength(b, unitAt(4), static_cast<std::uint32_t>(units.lengths[4]) + 1);
        cases.push_back({"unit 4 length not a block multiple", b});
    }
    {
        Bytes b = archive;
        setLength(b, unitAt(5), 65536 - 16);
        cases.push_back({"unit 5 length past the entry", b});
    }
    {
        Bytes b = archive;
        setLength(b, unitAt(2), 0x7ffffff0);
        cases.push_back({"unit 2 length past any buffer", b});
    }
    {
        // The record promises seven units; the data area holds five, then zeros.
        Bytes data(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(unitAt(5)));
        data.resize(static_cast<std::size_t>(big.dataOffset + big.dataSize), 0);
        cases.push_back({"entry cut short", buildRaw(data, serializeRecord(big))});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadBack one = readWith(1, c.archive);
        ASSERT_FALSE(one.files.empty());
        EXPECT_FALSE(one.files[0].ok);
        EXPECT_EQ(one.files[0].error, otf::ArchiveError::Damaged);
        for (const unsigned threads : kThreadCounts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const ReadBack many = readWith(threads, c.archive);
            EXPECT_TRUE(many.files == one.files);
            EXPECT_EQ(many.progressBytes, one.progressBytes);
        }
        const ReadBack pieces = readWith(1, c.archive, -1, 1);
        EXPECT_TRUE(pieces.files == one.files);
        EXPECT_EQ(pieces.progressBytes, one.progressBytes);
    }
}

// Every report of a restore in order: the job, each entry begun, each amount.
class EventLog : public otf::ArchiveProgress {
  public:
    std::vector<std::string> events;
    std::int64_t bytes = 0;
    std::int64_t stopAfter = -1;        // bytes after which `advance` asks to stop
    std::size_t stopAtItem = SIZE_MAX;  // entries begun after which it does
    std::size_t items = 0;
    void beginJob(std::int64_t total) override { events.push_back("job " + std::to_string(total)); }
    void beginItem(const std::u16string& path) override {
        ++items;
        events.push_back("item " + otf::toUtf8(path));
    }
    bool advance(std::int64_t n) override {
        bytes += n;
        events.push_back("+" + std::to_string(n));
        return (stopAfter < 0 || bytes < stopAfter) && items < stopAtItem;
    }
};

// What a restore left: the result, the reports, and every file and folder
// below the destination, with each file's bytes and time.
struct Restore {
    otf::ExtractionResult result;
    std::vector<std::string> events;
    std::map<std::string, std::pair<std::string, std::int64_t>> tree;
};

// One restore of the tree below, and what the one-thread restore must end with.
struct RestoreCase {
    const char* what;
    Bytes archive;
    std::int64_t stopAfter = -1;
    std::size_t stopAtItem = SIZE_MAX;
    std::map<std::u16string, std::u16string> answers = {};  // by name; "" skips
    std::function<void(const TempDir&)> prepare = nullptr;  // the destination before
    otf::Outcome outcome = otf::Outcome::Extracted;
    otf::ArchiveError error = otf::ArchiveError::None;
    std::u16string failedName = {};  // of the entry that failed
};

Restore restoreWith(const RestoreCase& c, unsigned threads) {
    TempDir dest;
    if (c.prepare) c.prepare(dest);
    ScriptedResolver resolver;
    resolver.answers = c.answers;
    EventLog log;
    log.stopAfter = c.stopAfter;
    log.stopAtItem = c.stopAtItem;
    std::stringstream in(std::string(c.archive.begin(), c.archive.end()),
                         std::ios::in | std::ios::binary);
    Restore r;
    r.result = otf::extractArchive(in, kPassword, otf::FilePath(dest.path()).nativeName(), resolver,
                                   &log, threads);
    r.events = log.events;
    // A folder's time is when the last file went into it: not compared.
    for (const auto& e : fs::recursive_directory_iterator(dest.nativePath())) {
        const bool folder = e.is_directory();
        r.tree[fs::relative(e.path(), dest.nativePath()).generic_u8string()] = {
            folder ? "/" : readText(e.path()), folder ? 0 : modifiedTime(e.path())};
    }
    return r;
}

// 120 files of one to four units in four folders, with empty files, an
// empty folder and large files among them, each with its own time.
Bytes smallFileTreeArchive(const TempDir& src) {
    const std::u16string top = src / u"tree";
    const std::size_t sizes[] = {
        1, 700,        5000,           kPiece - 1, kPiece,     kPiece + 1,     40000,
        0, 2 * kPiece, 3 * kPiece + 9, 2000,       4 * kPiece, 5 * kPiece + 3, 300};
    std::uint32_t seed = 500;
    for (int n = 0; n < 120; ++n) {
        const std::string name = "f" + std::to_string(n / 30) + "/n" + std::to_string(n);
        const std::size_t size = sizes[n % (sizeof sizes / sizeof sizes[0])];
        const Bytes data = n % 3 != 0 ? textBytes(size, seed++) : randomBytes(size, seed++);
        writeBytes(top + u"/" + otf::fromUtf8(name), data);
        setModifiedTime(native(top) / name, 1500000000 + n * 61);
    }
    makeFolder(top + u"/f1/empty");
    return writeWith(1, {top}).bytes;
}

std::vector<RestoreCase> restoreCases(const Bytes& archive) {
    const RawArchive raw = parseRaw(archive);
    // Where, in the archive, unit `unit` of the entry named `name` begins.
    const auto unitAt = [&](const std::u16string& name, std::size_t unit) {
        const auto r = std::find_if(raw.records.begin(), raw.records.end(),
                                    [&](const RawRecord& e) { return e.name() == name; });
        EXPECT_NE(r, raw.records.end());
        const RawUnits units = readUnits(archive, *r);
        EXPECT_GT(units.lengths.size(), unit);
        std::size_t at = static_cast<std::size_t>(r->dataOffset);
        for (std::size_t i = 0; i < unit; ++i) at += 4 + static_cast<std::size_t>(units.lengths[i]);
        return at;
    };
    using otf::ArchiveError;
    using otf::Outcome;
    std::vector<RestoreCase> cases(6, RestoreCase{"", archive});
    cases[0].what = "the whole tree";
    cases[1] = {"a changed byte in the second unit of small entry n62", archive};
    cases[1].archive[unitAt(u"n62", 1) + 4 + 50] ^= 0x10;  // n62: 40000 bytes, two units
    cases[2] = {"a unit length off the block size in small entry n57", archive};
    cases[2].archive[unitAt(u"n57", 0)] ^= 0x01;  // n57: 700 bytes, one unit
    for (const std::size_t i : {1, 2}) {
        cases[i].outcome = Outcome::Failed;
        cases[i].error = ArchiveError::Damaged;
        cases[i].failedName = i == 1 ? u"n62" : u"n57";
    }
    cases[3].what = "stopped by the bytes told, mid-tree";
    cases[3].stopAfter = static_cast<std::int64_t>(archive.size() / 2);
    cases[4].what = "stopped in the entry begun 70th";
    cases[4].stopAtItem = 70;
    for (const std::size_t i : {3, 4}) {
        cases[i].outcome = Outcome::PartlySkipped;
        cases[i].error = ArchiveError::Cancelled;
    }
    RestoreCase& skipped = cases[5];
    skipped.what = "some entries skipped by the answer, a folder that cannot be made";
    for (const char16_t* name : {u"n31", u"n32", u"n33", u"n45", u"n90", u"n119"})
        skipped.answers[name] = u"";
    skipped.prepare = [](const TempDir& dest) {
        writeBytes(dest / u"tree/f2", textBytes(5, 1));
        setModifiedTime(dest / "tree/f2", 1600000000);
    };
    skipped.outcome = Outcome::Failed;
    skipped.error = ArchiveError::WriteFailed;
    skipped.failedName = u"f2";
    return cases;
}

// A tree of many small files restored with each thread count as with one:
// whole, damaged mid-tree, cancelled, skipped in part, with a folder that
// cannot be made. The reader works ahead on the small entries; none of it
// may show but in its entry's turn.
TEST(Pipeline, RestoresOfSmallFileTreesMatchOneThread) {
    TempDir src;
    for (const RestoreCase& c : restoreCases(smallFileTreeArchive(src))) {
        SCOPED_TRACE(c.what);
        const Restore one = restoreWith(c, 1);
        EXPECT_EQ(one.result.outcome, c.outcome);
        EXPECT_EQ(one.result.error, c.error);
        EXPECT_EQ(otf::FilePath(one.result.failedPath).name(), c.failedName);
        EXPECT_GT(one.tree.size(), 30u);
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const Restore many = restoreWith(c, threads);
            EXPECT_EQ(many.result.outcome, one.result.outcome);
            EXPECT_EQ(many.result.error, one.result.error);
            EXPECT_EQ(many.result.failedPath, one.result.failedPath);
            EXPECT_EQ(many.result.systemError, one.result.systemError);
            EXPECT_TRUE(many.events == one.events);
            EXPECT_TRUE(many.tree == one.tree);
        }
    }
}

// A read error, a failing output and a full 2 GiB address space end the
// write at the same byte with the same report.
TEST(Pipeline, WriterFailuresEndAsWithOneThread) {
    TempDir dir;
    writeBytes(dir / u"big", randomBytes(200000, 1));
    writeBytes(dir / u"small", textBytes(10, 2));

    struct Outcome {
        bool added = false;
        otf::ArchiveError error = otf::ArchiveError::None;
        bool closed = false;
        std::int64_t progress = 0;
        std::vector<std::pair<std::u16string, otf::ItemProblem>> failures;
        Bytes bytes;
        std::size_t written = 0;
    };
    using Run = std::function<Outcome(unsigned threads)>;
    const auto start = [&](otf::Archive& archive, std::ostream& out, RecordingProgress& progress,
                           unsigned threads) {
        archive.setThreadCount(threads);
        archive.setOutput(out);
        archive.setProgress(&progress);
    };
    const auto finish = [](otf::Archive& archive, RecordingProgress& progress, Outcome& o) {
        o.error = archive.error();
        o.closed = archive.close();
        o.progress = progress.bytes;
        o.failures = progress.failures;
    };
    const std::pair<const char*, Run> cases[] = {
        {"read error after three units",
         [&](unsigned threads) {
             Outcome o;
             RecordingProgress progress;
             std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
             otf::Archive archive(kPassword, otf::ArchiveMode::Write, countingIvs());
             start(archive, out, progress, threads);
             EXPECT_NE(archive.beginEntry(dir / u"small", 0), -1);
             BrokenReadBuf broken(100000);
             std::istream in(&broken);
             o.added = otf::ArchiveTesting::writeEntryData(archive, in) &&
                       archive.addItem(dir / u"small");
             finish(archive, progress, o);
             const std::string text = out.str();
             o.bytes.assign(text.begin(), text.end());
             return o;
         }},
        {"output fails inside the data",
         [&](unsigned threads) {
             Outcome o;
             RecordingProgress progress;
             FailingBuf sink(150000);
             std::ostream out(&sink);
             otf::Archive archive(kPassword, otf::ArchiveMode::Write, countingIvs());
             start(archive, out, progress, threads);
             o.added = archive.addItem(dir / u"big");
             finish(archive, progress, o);
             o.written = sink.written();
             return o;
         }},
        {"output reaches 2 GiB",
         [&](unsigned threads) {
             Outcome o;
             RecordingProgress progress;
             OffsetBuf sink((std::int64_t{1} << 31) - 150000);
             std::ostream out(&sink);
             otf::Archive archive(kPassword, otf::ArchiveMode::Write, countingIvs());
             start(archive, out, progress, threads);
             o.added = archive.addItem(dir / u"big");
             o.added = archive.addItem(dir / u"small") && o.added;
             finish(archive, progress, o);
             o.written = static_cast<std::size_t>(out.tellp());
             return o;
         }},
    };
    for (const auto& [what, run] : cases) {
        SCOPED_TRACE(what);
        const Outcome one = run(1);
        EXPECT_FALSE(one.added);
        for (const unsigned threads : kThreadCounts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const Outcome many = run(threads);
            EXPECT_EQ(many.added, one.added);
            EXPECT_EQ(many.error, one.error);
            EXPECT_EQ(many.closed, one.closed);
            EXPECT_EQ(many.progress, one.progress);
            EXPECT_EQ(many.failures, one.failures);
            EXPECT_TRUE(many.bytes == one.bytes) << firstDifference(many.bytes, one.bytes);
            EXPECT_EQ(many.written, one.written);
        }
    }
}

// A stop asked for in the middle of a large file ends writing and reading at
// once: no progress is told after the refusal, and the job fails Cancelled.
TEST(Pipeline, CancelMidwayStopsWriterAndReader) {
    TempDir dir;
    const Bytes content = randomBytes(4 * 1024 * 1024, 7);
    writeBytes(dir / u"large", content);
    const std::int64_t stopAfter = 1024 * 1024;
    const Bytes archive = writeWith(1, {dir / u"large"}).bytes;

    for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Written w = writeWith(threads, {dir / u"large"}, stopAfter);
        EXPECT_FALSE(w.added);
        EXPECT_EQ(w.error, otf::ArchiveError::Cancelled);
        EXPECT_FALSE(w.closed);  // units of a dropped entry only: no archive
        EXPECT_GE(w.progress.bytes, stopAfter);
        EXPECT_LT(w.progress.bytes, stopAfter + static_cast<std::int64_t>(kPiece));

        const ReadBack r = readWith(threads, archive, stopAfter);
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_FALSE(r.files[0].ok);
        EXPECT_EQ(r.files[0].error, otf::ArchiveError::Cancelled);
        EXPECT_GE(r.progressBytes, stopAfter);
        EXPECT_LT(r.progressBytes, stopAfter + 65536 + 4);
        EXPECT_LT(r.files[0].data.size(), content.size());
        EXPECT_TRUE(std::equal(r.files[0].data.begin(), r.files[0].data.end(), content.begin()));
    }
}

}  // namespace

namespace {

// A unit whose work ran out of memory is told apart from one that failed,
// whichever thread worked on it, so that the reader can say which.
TEST(Pipeline, AUnitWithoutMemoryIsToldFromAFailedOne) {
    otf::WorkerPool pool(2);
    std::vector<otf::UnitSlot> slots(6);
    otf::UnitWindow window(pool, slots, 2, [](std::size_t, otf::UnitSlot& slot) {
        if (slot.inputLength == 1) throw std::bad_alloc();
        if (slot.inputLength == 2) return;  // a damaged unit: no output
        slot.outputLength = slot.inputLength;
    });
    const std::int32_t lengths[] = {1, 2, 3, 1, 2, 3};
    for (std::size_t i = 0; i < 6; ++i) {
        window.next().inputLength = lengths[i];
        if (i < 5) {
            window.submit();
        } else {
            window.runHere();
        }
    }
    for (const std::int32_t length : lengths) {
        SCOPED_TRACE(length);
        const otf::UnitSlot& slot = window.waitOldest();
        EXPECT_EQ(slot.outputLength, length == 3 ? 3 : -1);
        EXPECT_EQ(slot.outOfMemory, length == 1);
        window.release();
    }
}

// A window ending on the caller's thread runs only what is queued for it:
// the live work of another window over the same pool, queued behind a busy
// thread (a file read ahead while the rest of a grown one is written), stays
// for the pool instead of running inside the other window's end.
TEST(Pipeline, AWindowsEndRunsNoOtherWindowsTask) {
    otf::WorkerPool pool(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    bool secondRan = false;
    std::vector<otf::EntrySlot> entrySlots(2);
    otf::EntryWindow outer(pool, entrySlots, 1, [&](std::size_t, otf::EntrySlot& slot) {
        std::unique_lock<std::mutex> lock(mutex);
        if (slot.inputLength == 1) {
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        } else {
            secondRan = true;
        }
        slot.outputLength = slot.inputLength;
    });
    outer.next().inputLength = 1;
    outer.submit();
    {
        // The pool's one thread holds the first entry.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    outer.next().inputLength = 2;
    outer.submit();
    {
        std::vector<otf::UnitSlot> slots(1);
        const otf::UnitWindow inner(pool, slots, 1, [](std::size_t, otf::UnitSlot&) {});
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(secondRan);
        released = true;
    }
    changed.notify_all();
    for (const std::int32_t length : {1, 2}) {
        EXPECT_EQ(outer.waitOldest().outputLength, length);
        outer.release();
    }
}

}  // namespace
