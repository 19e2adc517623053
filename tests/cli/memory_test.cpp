// What a crafted entry table can make vallix hold: list, test and decrypt run
// as programs of their own over tables of many records and deep trees, and
// their peak resident size stays under 64 MiB plus 200 bytes a record. The
// same bound holds for encrypt over a tree of 200,000 files.
// POSIX only (the measure is the child's rusage); the sanitizer builds skip
// it, since their allocator keeps freed memory on purpose.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/text.h"
#include "tests/support/raw_format.h"

#if defined(__SANITIZE_ADDRESS__)
#define VALLIX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VALLIX_UNDER_SANITIZER 1
#endif
#endif

namespace {

using namespace otf::test;

constexpr std::int64_t kBase = 64 << 20;
constexpr std::int64_t kPerRecord = 200;

struct ChildRun {
    int exitStatus = -1;
    std::int64_t peakBytes = 0;
};

// Runs vallix with `args`, output to /dev/null, in an address space of 2 GiB
// at most (so that a run that would take more fails instead of the machine).
ChildRun runVallix(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = VALLIX_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);  // or the child writes what is buffered again
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
        setrlimit(RLIMIT_AS, &limit);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
    return run;
}

// Folders only: the restore makes no more than a few of them on disk.
RawRecord folder(std::int32_t id, std::int32_t parentId, const std::u16string& name) {
    return makeRecord(id, parentId, name, true);
}

struct Table {
    const char* what;
    std::function<std::vector<RawRecord>()> records;
    int exitStatus;  // of list, test and decrypt alike
};

TEST(MemoryBound, CraftedTablesStayUnderTheBound) {
#ifdef VALLIX_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    const std::u16string longest(otf::format::kMaxNameUnits, u'n');
    const std::vector<Table> tables = {
        // One million records: a folder with 999,999 folders named alike
        // inside, which the restore enters one after the other.
        {"a million records",
         [] {
             std::vector<RawRecord> r{folder(1, 0, u"t")};
             for (std::int32_t id = 2; id <= 1000000; ++id) r.push_back(folder(id, 1, u"d"));
             return r;
         },
         0},
        // Long paths many times: 30 levels of 127-unit names, 200,000
        // folders below the last.
        {"200,000 records 30 levels down",
         [&] {
             std::vector<RawRecord> r;
             for (std::int32_t id = 1; id <= 30; ++id) r.push_back(folder(id, id - 1, longest));
             for (std::int32_t id = 31; id <= 200030; ++id) r.push_back(folder(id, 30, u"d"));
             return r;
         },
         0},
        // The deepest chain a table may hold.
        {"the deepest chain",
         [] {
             std::vector<RawRecord> r;
             for (std::int32_t id = 1; id <= otf::format::kMaxEntryDepth; ++id)
                 r.push_back(folder(id, id - 1, u"d"));
             return r;
         },
         0},
        // 2,000 levels of 127-unit names: refused when the table is read.
        {"2,000 levels of long names",
         [&] {
             std::vector<RawRecord> r;
             for (std::int32_t id = 1; id <= 2000; ++id) r.push_back(folder(id, id - 1, longest));
             return r;
         },
         3},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.what);
        TempDir dir;
        const std::filesystem::path archive = native(dir / u"crafted.vxar");
        // Built in a child of its own: a child inherits its parent's peak, so
        // this process must stay small for the measure to be vallix's.
        std::fflush(nullptr);
        const pid_t builder = fork();
        if (builder == 0) {
            const std::vector<RawRecord> records = t.records();
            Bytes table;
            put32(table, static_cast<std::uint32_t>(records.size()));  // the count, read back below
            for (const RawRecord& r : records) {
                const Bytes b = serializeRecord(r);
                table.insert(table.end(), b.begin(), b.end());
            }
            const Bytes counted(table.begin(), table.begin() + 4);
            writeBytes(dir / u"count", counted);
            writeBytes(dir / u"crafted.vxar", buildRaw({}, Bytes(table.begin() + 4, table.end())));
            std::ofstream(native(dir / u"pw"), std::ios::binary) << otf::toUtf8(kPassword) << "\n";
            _exit(0);
        }
        int built = -1;
        ASSERT_EQ(waitpid(builder, &built, 0), builder);
        ASSERT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0);
        const Bytes counted = readBytes(dir / u"count");
        ASSERT_EQ(counted.size(), 4u);
        const std::int64_t recordCount = get32(counted, 0);
        const std::int64_t bound = kBase + kPerRecord * recordCount;
        const std::string pw = native(dir / u"pw").string();
        const std::string out = native(dir / u"out").string();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", archive.string(), "--password-file", pw},
              std::vector<std::string>{"test", archive.string(), "--password-file", pw},
              std::vector<std::string>{"decrypt", archive.string(), "--password-file", pw, "-C",
                                       out, "--overwrite", "replace"}}) {
            SCOPED_TRACE(args[0]);
            const ChildRun run = runVallix(args);
            EXPECT_EQ(run.exitStatus, t.exitStatus);
            EXPECT_LT(run.peakBytes, bound) << run.peakBytes / 1024 << " KiB";
            std::printf("%s, %s: %lld KiB peak\n", t.what, args[0].c_str(),
                        static_cast<long long>(run.peakBytes / 1024));
        }
    }
}

TEST(MemoryBound, WriterOfManyFilesStaysUnderTheBound) {
#ifdef VALLIX_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    // 100,000 empty files in one folder 12 levels of 100-unit names down
    // (the walk holds the whole listing, and every path is long), and 100
    // folders of 1,000 beside it: 200,114 entries.
    constexpr int kLevels = 12;
    constexpr int kFlat = 100000;
    constexpr int kFolders = 100;
    constexpr int kPerFolder = 1000;
    const std::int64_t entries = 1 + kLevels + 1 + kFlat + kFolders * (1 + kPerFolder);
    TempDir dir;
    const std::filesystem::path tree = native(dir / u"tree");
    // Made in a child, as above, so that this process stays small.
    std::fflush(nullptr);
    const pid_t builder = fork();
    if (builder == 0) {
        const auto touch = [](const std::filesystem::path& folder, int count) {
            char name[32];
            for (int i = 0; i < count; ++i) {
                std::snprintf(name, sizeof name, "file-%06d.txt", i);
                const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
                if (fd < 0 || ::close(fd) != 0) _exit(1);
            }
        };
        std::filesystem::path deep = tree;
        for (int level = 0; level < kLevels; ++level) deep /= std::string(100, 'a' + level);
        std::filesystem::create_directories(deep / "flat");
        touch(deep / "flat", kFlat);
        for (int f = 0; f < kFolders; ++f) {
            const std::filesystem::path folder = tree / ("folder-" + std::to_string(f));
            std::filesystem::create_directory(folder);
            touch(folder, kPerFolder);
        }
        std::ofstream(native(dir / u"pw"), std::ios::binary) << otf::toUtf8(kPassword) << "\n";
        _exit(0);
    }
    int built = -1;
    ASSERT_EQ(waitpid(builder, &built, 0), builder);
    ASSERT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0);
    const std::string archive = native(dir / u"out.vxar").string();
    const ChildRun run = runVallix({"encrypt", "-q", "--password-file",
                                    native(dir / u"pw").string(), "-o", archive, tree.string()});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_LT(run.peakBytes, kBase + kPerRecord * entries) << run.peakBytes / 1024 << " KiB";
    std::printf("encrypt, %lld entries: %lld KiB peak\n", static_cast<long long>(entries),
                static_cast<long long>(run.peakBytes / 1024));
    // The table written a piece at a time reads back.
    const ChildRun listed =
        runVallix({"test", archive, "--password-file", native(dir / u"pw").string()});
    EXPECT_EQ(listed.exitStatus, 0);
}

}  // namespace

#endif  // _WIN32
