// Archive writer and reader against tar | gzip -6 | openssl camellia-256-cbc
// (and its reverse) on the same generated corpus of about 100 MB: text-like
// data, random data and a tree of 2,000 small files. Prints CPU-time ratios
// (ours / pipeline, lower is better) and our peak resident memory.
//
//   archive_bench [corpus-MiB]      (default 100)
//   archive_bench --corpus FOLDER MiB
//       only writes the corpus into FOLDER (bench/compare_tools.sh uses it)
//   archive_bench --small-corpus FOLDER
//       only writes 20,000 files of 1-64 KB in 400 folders into FOLDER
//   archive_bench --levels KIND=FOLDER ...
//       cuts every file below each FOLDER into the archive's units and
//       prints, for zlib at 6, the writer's own rule and libdeflate 4..9,
//       the data area's size and the compression speed: how the writer's
//       rule was chosen (bench/level_corpora.sh, bench/deflate_levels.md)
//   archive_bench --floors FOLDER [N ...]
//       each stage's rate on one core on the files below FOLDER (deflate by
//       the writer's rule, Camellia-CBC encryption of one chain, decryption,
//       inflate, memcpy, the file system's create-and-write per file), and
//       from them the best wall time N cores (default 2 and 4) could give
//   archive_bench --restore-sync [corpus-MiB] [repetitions]   (100, 5)
//       restores the corpus with its final flush and without it, in
//       alternating order, each into a fresh folder after a sync of earlier
//       writes; beside it, tar -x alone and tar -x followed by sync -f
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <zlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "platform/disk_sync.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kPassword = u"bench-password-1";

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double cpuOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double cpu = 0;
    double wall = 0;
};

template <typename F>
Timing measure(int who, F&& run) {
    const double cpuBefore = cpuOf(who);
    const auto wallBefore = std::chrono::steady_clock::now();
    run();
    Timing t;
    t.cpu = cpuOf(who) - cpuBefore;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    return t;
}

void writeText(const fs::path& path, std::size_t size, std::mt19937& rng) {
    static const char* const kWords[] = {
        "archive", "the",   "folder", "password", "of",    "units", "camellia", "zlib", "and",
        "data",    "files", "block",  "cipher",   "index", "entry", "table",    "key",  "name"};
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    std::size_t written = 0;
    while (written < size) {
        chunk.clear();
        while (chunk.size() < std::min<std::size_t>(1 << 20, size - written)) {
            chunk += kWords[rng() % 18];
            chunk += (rng() % 12 == 0) ? "\n" : " ";
            if (rng() % 50 == 0) chunk += std::to_string(rng() % 100000);
        }
        const std::size_t n = std::min(chunk.size(), size - written);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

void writeRandom(const fs::path& path, std::size_t size, std::mt19937& rng) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint32_t> chunk(1 << 18);
    std::size_t written = 0;
    while (written < size) {
        for (auto& w : chunk) w = rng();
        const std::size_t n = std::min(chunk.size() * 4, size - written);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

class Overwrite : public otf::OutputPathResolver {
  public:
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
};

int run(const std::string& command) {
    const int rc = std::system(command.c_str());
    if (rc != 0) std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    return rc;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// 40 % text-like, 40 % random, 20 % in 2,000 small files (half text, half
// random); the same seed gives the same bytes.
void writeCorpus(const fs::path& corpus, std::size_t mib) {
    fs::create_directories(corpus / "tree");
    std::mt19937 rng(12345);
    const std::size_t total = mib << 20;
    writeText(corpus / "text.log", total * 2 / 5, rng);
    writeRandom(corpus / "random.bin", total * 2 / 5, rng);
    const std::size_t small = total / 5 / 2000;
    for (int i = 0; i < 2000; ++i) {
        const fs::path folder = corpus / "tree" / ("d" + std::to_string(i / 100));
        fs::create_directories(folder);
        const fs::path file = folder / ("f" + std::to_string(i) + (i % 2 ? ".txt" : ".bin"));
        if (i % 2) {
            writeText(file, small, rng);
        } else {
            writeRandom(file, small, rng);
        }
    }
    std::printf("corpus: %zu MiB (text %zu, random %zu, 2000 files of %zu bytes)\n", mib,
                total * 2 / 5, total * 2 / 5, small);
}

// 20,000 files of 1 to 64 KB in 400 folders of 50, half text-like and
// half random, in a random order of kinds; the same seed gives the same
// bytes.
void writeSmallCorpus(const fs::path& corpus) {
    std::mt19937 rng(20000);
    std::size_t total = 0;
    for (int i = 0; i < 20000; ++i) {
        const fs::path folder = corpus / ("d" + std::to_string(i / 50));
        if (i % 50 == 0) fs::create_directories(folder);
        const std::size_t size = 1024 + rng() % (63 * 1024 + 1);
        const bool text = rng() % 2 == 0;
        const fs::path file = folder / ("f" + std::to_string(i) + (text ? ".txt" : ".bin"));
        if (text) {
            writeText(file, size, rng);
        } else {
            writeRandom(file, size, rng);
        }
        total += size;
    }
    std::printf("small-file corpus: 20000 files in 400 folders, %.1f MiB\n",
                static_cast<double>(total) / (1 << 20));
}

// Thread CPU time, so that other load on the machine counts less.
double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What one unit costs in the data area: its length word and the CBC
// padding to the next whole block.
std::size_t storedSize(std::size_t deflated) { return 4 + (deflated / 16 + 1) * 16; }

using Unit = std::vector<std::uint8_t>;

// Every file under `folder` cut into the archive's units, at most `cap`
// bytes of them (whole files, in the walk's order).
std::vector<Unit> readUnits(const fs::path& folder, std::size_t cap, std::size_t& input) {
    constexpr std::size_t kUnit = 32767;
    std::vector<Unit> units;
    input = 0;
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        if (input >= cap) break;
        std::ifstream in(file, std::ios::binary);
        Unit unit(kUnit);
        while (in.read(reinterpret_cast<char*>(unit.data()), kUnit) || in.gcount() > 0) {
            unit.resize(static_cast<std::size_t>(in.gcount()));
            input += unit.size();
            units.push_back(unit);
            unit.resize(kUnit);
        }
    }
    return units;
}

struct LevelRow {
    std::string name;
    std::size_t stored = 0;  // data area bytes
    double seconds = 0;      // thread CPU, the best of kLevelRuns
};

constexpr int kLevelRuns = 3;

// One row: `deflate` (a unit -> its deflated size) over every unit.
LevelRow levelRow(std::string name, const std::vector<Unit>& units,
                  const std::function<std::size_t(const Unit&)>& deflate) {
    LevelRow row{std::move(name), 0, 0};
    for (int run = 0; run < kLevelRuns; ++run) {
        std::size_t stored = 0;
        const double start = threadCpu();
        for (const Unit& unit : units) stored += storedSize(deflate(unit));
        const double spent = threadCpu() - start;
        row.stored = stored;
        if (run == 0 || spent < row.seconds) row.seconds = spent;
    }
    return row;
}

// zlib 6, the writer's own rule and libdeflate 4..9 on each kind's units.
std::vector<LevelRow> levelRows(const std::vector<Unit>& units) {
    Unit out(65535);
    std::vector<LevelRow> rows;
    z_stream z{};
    deflateInit(&z, 6);
    rows.push_back(levelRow("zlib 6", units, [&](const Unit& unit) {
        deflateReset(&z);
        z.next_in = const_cast<std::uint8_t*>(unit.data());
        z.avail_in = static_cast<uInt>(unit.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        return static_cast<std::size_t>(z.total_out);
    }));
    deflateEnd(&z);
    otf::CompressZlib writer;  // the archive's own strategy
    writer.level = otf::CompressZlib::kGatedLevel;
    rows.push_back(levelRow("writer's rule", units, [&](const Unit& unit) {
        std::uint8_t* result = nullptr;
        // compress() only reads its input; the strategy seam is not const.
        return static_cast<std::size_t>(writer.compress(const_cast<std::uint8_t*>(unit.data()),
                                                        static_cast<std::int32_t>(unit.size()),
                                                        result));
    }));
    for (int level = 4; level <= 9; ++level) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        rows.push_back(
            levelRow("libdeflate " + std::to_string(level), units, [&](const Unit& unit) {
                return libdeflate_zlib_compress(c, unit.data(), unit.size(), out.data(),
                                                out.size());
            }));
        libdeflate_free_compressor(c);
    }
    return rows;
}

// Each argument KIND=FOLDER; a markdown table per kind and one of the
// speed-ups at the end.
int printLevels(const std::vector<std::string>& kinds) {
    constexpr std::size_t kCap = std::size_t{128} << 20;
    std::vector<std::string> names;
    std::vector<std::vector<LevelRow>> tables;
    std::printf(
        "Units cut as the writer cuts them (32,767 bytes of a file at most); data area = "
        "length words + PKCS#7-padded units; MB/s = input MB per second of one thread's "
        "CPU, the best of %d runs; writer's rule = otf::CompressZlib at level %d.\n",
        kLevelRuns, otf::CompressZlib::kGatedLevel);
    for (const std::string& kind : kinds) {
        const std::size_t eq = kind.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "archive_bench --levels KIND=FOLDER ...\n");
            return 2;
        }
        std::size_t input = 0;
        const std::vector<Unit> units = readUnits(kind.substr(eq + 1), kCap, input);
        if (units.empty()) {
            std::fprintf(stderr, "archive_bench --levels: nothing in %s\n", kind.c_str());
            return 2;
        }
        const std::vector<LevelRow> rows = levelRows(units);
        std::printf("\n### %s: %zu units, %.1f MiB\n\n", kind.substr(0, eq).c_str(), units.size(),
                    static_cast<double>(input) / (1 << 20));
        // What storing costs: the units the rule stores that the chosen
        // level, or libdeflate's 6 of the engine before, would shrink.
        std::size_t stored = 0;
        std::size_t shrunk[2] = {};
        std::size_t saved[2] = {};
        libdeflate_compressor* engines[2] = {
            libdeflate_alloc_compressor(otf::CompressZlib::kLibdeflateLevel),
            libdeflate_alloc_compressor(6)};
        Unit out(65535);
        for (const Unit& unit : units) {
            const auto size = static_cast<std::int32_t>(unit.size());
            if (!otf::CompressZlib::looksRandom(unit.data(), size)) continue;
            ++stored;
            for (int e = 0; e < 2; ++e) {
                const std::size_t n = libdeflate_zlib_compress(engines[e], unit.data(), unit.size(),
                                                               out.data(), out.size());
                const std::size_t whole = unit.size() + otf::CompressZlib::kStoredOverhead;
                if (n != 0 && n < whole) {
                    ++shrunk[e];
                    saved[e] += whole - n;
                }
            }
        }
        for (libdeflate_compressor* c : engines) libdeflate_free_compressor(c);
        std::printf(
            "Stored whole: %zu units; libdeflate %d would shrink %zu of them by %zu bytes, "
            "libdeflate 6 %zu by %zu bytes.\n\n",
            stored, otf::CompressZlib::kLibdeflateLevel, shrunk[0], saved[0], shrunk[1], saved[1]);
        std::printf("| deflate | data area B | vs zlib 6 | MB/s | speed vs zlib 6 |\n");
        std::printf("|---|---:|---:|---:|---:|\n");
        for (const LevelRow& r : rows) {
            std::printf("| %s | %zu | %+.3f %% | %.1f | %.2f× |\n", r.name.c_str(), r.stored,
                        100.0 * (static_cast<double>(r.stored) / rows[0].stored - 1),
                        static_cast<double>(input) / 1e6 / r.seconds, rows[0].seconds / r.seconds);
        }
        std::fflush(stdout);
        names.push_back(kind.substr(0, eq));
        tables.push_back(rows);
    }
    std::printf("\n### Every kind: size vs zlib 6 (speed vs zlib 6)\n\n| deflate |");
    for (const std::string& n : names) std::printf(" %s |", n.c_str());
    std::printf("\n|---|");
    for (std::size_t k = 0; k < names.size(); ++k) std::printf("---:|");
    std::printf("\n");
    for (std::size_t r = 1; r < tables[0].size(); ++r) {
        std::printf("| %s |", tables[0][r].name.c_str());
        for (const auto& rows : tables) {
            std::printf(" %+.2f %% (%.2f×) |",
                        100.0 * (static_cast<double>(rows[r].stored) / rows[0].stored - 1),
                        rows[0].seconds / rows[r].seconds);
        }
        std::printf("\n");
    }
    return 0;
}

// One file's bytes cut into units, for the stage floors.
struct SourceFile {
    fs::path relative;
    std::vector<Unit> units;
    std::size_t bytes = 0;
};

std::vector<SourceFile> readTree(const fs::path& folder, std::size_t& total) {
    constexpr std::size_t kUnit = 32767;
    std::vector<SourceFile> files;
    total = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        SourceFile file;
        file.relative = fs::relative(item.path(), folder);
        std::ifstream in(item.path(), std::ios::binary);
        Unit unit(kUnit);
        while (in.read(reinterpret_cast<char*>(unit.data()), kUnit) || in.gcount() > 0) {
            unit.resize(static_cast<std::size_t>(in.gcount()));
            file.bytes += unit.size();
            file.units.push_back(unit);
            unit.resize(kUnit);
        }
        total += file.bytes;
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
    return files;
}

// Each stage of the writer and the reader on one core, measured on the
// corpus below `folder` in this run, and the best wall time N cores could
// give from them. Prints "bound write N S" and "bound read N S" lines for
// bench/compare_tools.sh.
int printFloors(const fs::path& folder, const std::vector<int>& coreCounts) {
    std::size_t input = 0;
    const std::vector<SourceFile> files = readTree(folder, input);
    std::size_t unitCount = 0;
    for (const SourceFile& f : files) unitCount += f.units.size();

    // deflate by the writer's rule, keeping each unit's stream.
    otf::CompressZlib writer;
    writer.level = otf::CompressZlib::kGatedLevel;
    std::vector<std::vector<Unit>> packed(files.size());
    std::size_t packedBytes = 0;
    double t = threadCpu();
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const Unit& unit : files[i].units) {
            std::uint8_t* result = nullptr;
            const std::int32_t n = writer.compress(const_cast<std::uint8_t*>(unit.data()),
                                                   static_cast<std::int32_t>(unit.size()), result);
            if (n < 0) return 1;
            packed[i].emplace_back(result, result + n);
            packedBytes += static_cast<std::size_t>(n);
        }
    }
    const double deflateS = threadCpu() - t;

    // Camellia-CBC: each file one chain, as the writer encrypts an entry.
    otf::EncryptCamellia enc, dec;
    for (otf::EncryptCamellia* c : {&enc, &dec}) {
        c->chaining = otf::kCbc;
        c->setPassword(kPassword);
    }
    std::vector<std::vector<Unit>> sealed(files.size());
    std::size_t sealedBytes = 0;
    std::size_t largestEntry = 0;  // sealed bytes of the longest chain
    t = threadCpu();
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::memset(enc.iv, 1, 16);
        std::size_t entry = 0;
        for (Unit& unit : packed[i]) {
            std::uint8_t* result = nullptr;
            const std::int32_t n =
                enc.encrypt(unit.data(), static_cast<std::int32_t>(unit.size()), result);
            if (n <= 0) return 1;
            sealed[i].emplace_back(result, result + n);
            entry += static_cast<std::size_t>(n);
        }
        sealedBytes += entry;
        largestEntry = std::max(largestEntry, entry);
    }
    const double encryptS = threadCpu() - t;
    t = threadCpu();
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::memset(dec.iv, 1, 16);
        for (Unit& unit : sealed[i]) {
            std::uint8_t* result = nullptr;
            if (dec.decrypt(unit.data(), static_cast<std::int32_t>(unit.size()), result) <= 0) {
                return 1;
            }
        }
    }
    const double decryptS = threadCpu() - t;
    otf::CompressZlib reader;
    t = threadCpu();
    for (auto& entry : packed) {
        for (Unit& unit : entry) {
            std::uint8_t* result = nullptr;
            if (reader.decompress(unit.data(), static_cast<std::int32_t>(unit.size()), result) <
                0) {
                return 1;
            }
        }
    }
    const double inflateS = threadCpu() - t;

    // memcpy of the whole corpus, a unit at a time.
    Unit copy(65536);
    t = threadCpu();
    for (int r = 0; r < 4; ++r) {
        for (const SourceFile& f : files) {
            for (const Unit& unit : f.units) std::memcpy(copy.data(), unit.data(), unit.size());
        }
    }
    const double memcpyS = (threadCpu() - t) / 4;

    // The file system: every file created, written and closed, then opened,
    // read and closed, on one thread; wall time, the kernel's share included.
    const fs::path scratch =
        fs::temp_directory_path() / ("vallix-floor-" + std::to_string(getpid()));
    std::vector<fs::path> folders;
    for (const SourceFile& f : files) folders.push_back((scratch / f.relative).parent_path());
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const fs::path& d : folders) fs::create_directories(d);
    run("sync");
    auto wall = std::chrono::steady_clock::now();
    for (const SourceFile& f : files) {
        const int fd = ::open((scratch / f.relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return 1;
        for (const Unit& unit : f.units) {
            if (::write(fd, unit.data(), unit.size()) != static_cast<ssize_t>(unit.size())) {
                return 1;
            }
        }
        ::close(fd);
    }
    const double createS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    // Then onto the disk, as every job here ends (sync -f, or ours).
    wall = std::chrono::steady_clock::now();
    const int root = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY);
    if (root < 0 || ::syncfs(root) != 0) return 1;
    ::close(root);
    const double flushS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    wall = std::chrono::steady_clock::now();
    for (const SourceFile& f : files) {
        const int fd = ::open((scratch / f.relative).c_str(), O_RDONLY);
        if (fd < 0) return 1;
        while (::read(fd, copy.data(), copy.size()) > 0) {
        }
        ::close(fd);
    }
    const double openReadS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    fs::remove_all(scratch);

    const double mb = static_cast<double>(input) / 1e6;
    const auto rate = [](std::size_t bytes, double s) {
        return static_cast<double>(bytes) / 1e6 / s;
    };
    std::printf(
        "corpus: %zu files, %zu units, %.1f MB in, %.1f MB deflated, %.1f MB sealed; "
        "largest entry %.1f MB sealed\n",
        files.size(), unitCount, mb, static_cast<double>(packedBytes) / 1e6,
        static_cast<double>(sealedBytes) / 1e6, static_cast<double>(largestEntry) / 1e6);
    std::printf("\nstage floors, one core (thread CPU; file system: wall)\n");
    std::printf("%-36s %10s %12s\n", "stage", "seconds", "rate");
    std::printf("%-36s %10.3f %9.1f MB/s\n", "deflate (writer's rule), of input", deflateS,
                rate(input, deflateS));
    std::printf("%-36s %10.3f %9.1f MB/s\n", "Camellia-CBC encrypt, one chain", encryptS,
                rate(packedBytes, encryptS));
    std::printf("%-36s %10.3f %9.1f MB/s\n", "Camellia-CBC decrypt", decryptS,
                rate(sealedBytes, decryptS));
    std::printf("%-36s %10.3f %9.1f MB/s\n", "inflate, of output", inflateS, rate(input, inflateS));
    std::printf("%-36s %10.3f %9.1f MB/s\n", "memcpy", memcpyS, rate(input, memcpyS));
    std::printf("%-36s %10.3f %9.1f us/file\n", "create + write + close each file", createS,
                createS * 1e6 / static_cast<double>(files.size()));
    std::printf("%-36s %10.3f %9.1f MB/s\n", "syncfs of the files written", flushS,
                rate(input, flushS));
    std::printf("%-36s %10.3f %9.1f us/file\n", "open + read + close each file", openReadS,
                openReadS * 1e6 / static_cast<double>(files.size()));

    // The model. Writer: reading the files, deflate and encryption are
    // spread over N cores, but one entry's CBC chain is serial, and the
    // caller copies every byte out in order. Reader: decryption (CBC
    // decrypts unit by unit from the previous ciphertext), inflate and the
    // files' creation and writing spread over N cores; the caller reads
    // the archive in order.
    const double largestChainS =
        encryptS * static_cast<double>(largestEntry) / static_cast<double>(sealedBytes);
    const double outCopyS = memcpyS * static_cast<double>(sealedBytes) / static_cast<double>(input);
    // The disk takes what it is given at the rate the flush above showed,
    // beside the cores' work.
    const double archiveFlushS =
        flushS * static_cast<double>(sealedBytes) / static_cast<double>(input);
    std::printf(
        "\nbound for N cores:\n"
        "  write = max((open+read + deflate + encrypt) / N, the largest entry's chain,"
        " memcpy of the archive, its flush)\n"
        "  read  = max((decrypt + inflate + create+write) / N, memcpy of the archive,"
        " the files' flush)\n");
    for (int n : coreCounts) {
        const double write = std::max(
            {(openReadS + deflateS + encryptS) / n, largestChainS, outCopyS, archiveFlushS});
        const double read = std::max({(decryptS + inflateS + createS) / n, outCopyS, flushS});
        std::printf("bound write %d %.3f\nbound read %d %.3f\n", n, write, n, read);
    }
    return 0;
}

}  // namespace

// Counts the flushes asked for and makes them, or skips them all.
class CountingSync : public otf::DiskSync {
  public:
    explicit CountingSync(bool flush) : flush_(flush) {}
    bool sync(otf::SyncStep step, const std::u16string&,
              const std::function<bool()>& flush) override {
        ++calls[static_cast<int>(step)];
        if (!flush_) return true;
        const auto start = std::chrono::steady_clock::now();
        const bool done = flush();
        flushSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return done;
    }
    int calls[3] = {};
    double flushSeconds = 0;  // waited for the flushes

  private:
    bool flush_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct SyncRuns {
    std::vector<double> with, without, tarAlone, tarSynced;  // wall seconds
    std::vector<double> flushWaits;                          // the wait for the flushes alone
    int calls[3] = {};
    bool ok = true;
};

void printSyncRuns(const SyncRuns& runs, int repetitions) {
    std::printf("\nwall seconds, %d runs each (alternating order):\n", repetitions);
    const auto row = [](const char* name, const std::vector<double>& v) {
        std::printf("%-34s median %6.3f   min %6.3f   max %6.3f\n", name, median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    row("vallix restore, flushed", runs.with);
    row("vallix restore, no flush", runs.without);
    row("tar -x, then sync -f", runs.tarSynced);
    row("tar -x alone", runs.tarAlone);
    std::printf("flush share of the restore: %.1f %% (median; target < 10 %%)\n",
                100.0 * (median(runs.with) - median(runs.without)) / median(runs.with));
    // Each pair ran back to back: their difference sees the least of the
    // machine's other load.
    std::vector<double> pairShares;
    for (std::size_t i = 0; i < runs.with.size(); ++i) {
        pairShares.push_back(100.0 * (runs.with[i] - runs.without[i]) / runs.with[i]);
    }
    std::printf("flush share, median over back-to-back pairs: %.1f %%\n", median(pairShares));
    // The rest of the share is write-out work done beside the restore's own.
    std::printf("wait for the final flush itself: median %.3f s\n", median(runs.flushWaits));
    std::printf("flush share for tar -x: %.1f %%\n",
                100.0 * (median(runs.tarSynced) - median(runs.tarAlone)) / median(runs.tarSynced));
    std::printf("flushes asked by one restore: %d per file, %d per folder, %d per file system\n",
                runs.calls[0], runs.calls[1], runs.calls[2]);
    std::printf("every restore complete: %s\n", runs.ok ? "yes" : "NO");
}

// The restore's flush (one syncfs per file system written to) against the
// same restore without it, interleaved so that a shared machine's load
// falls on both alike.
int restoreSync(std::size_t mib, int repetitions) {
    const fs::path base = fs::temp_directory_path() / ("vallix-sync-" + std::to_string(getpid()));
    const fs::path corpus = base / "corpus";
    writeCorpus(corpus, mib);
    const fs::path archivePath = base / "corpus.vxar";
    {
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        if (!archive.addItem(otf::fromNativePath(corpus)) || !archive.close()) return 1;
    }
    const fs::path tarPath = base / "corpus.tar";
    if (run("tar -cf " + quoted(tarPath) + " -C " + quoted(base) + " corpus") != 0) return 1;

    SyncRuns runs;
    const fs::path out = base / "out";
    const auto fresh = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
        run("sync");
    };
    const auto restore = [&](bool flush) {
        fresh();
        CountingSync counting(flush);
        otf::DiskSync* previous = otf::setDiskSync(&counting);
        otf::Outcome outcome = otf::Outcome::Failed;
        const Timing t = measure(RUSAGE_SELF, [&] {
            std::ifstream in(archivePath, std::ios::binary);
            Overwrite resolver;
            outcome =
                otf::extractArchive(in, kPassword, otf::fromNativePath(out), resolver).outcome;
        });
        otf::setDiskSync(previous);
        runs.ok = runs.ok && outcome == otf::Outcome::Extracted;
        if (flush) {
            for (int i = 0; i < 3; ++i) runs.calls[i] = counting.calls[i];
            runs.flushWaits.push_back(counting.flushSeconds);
        }
        (flush ? runs.with : runs.without).push_back(t.wall);
    };
    const auto untar = [&](bool flush) {
        fresh();
        const std::string extract = "tar -xf " + quoted(tarPath) + " -C " + quoted(out);
        const Timing t = measure(RUSAGE_CHILDREN, [&] {
            runs.ok = run(flush ? extract + " && sync -f " + quoted(out) : extract) == 0 && runs.ok;
        });
        (flush ? runs.tarSynced : runs.tarAlone).push_back(t.wall);
    };
    for (int r = 0; r < repetitions; ++r) {
        const bool flushFirst = r % 2 == 0;
        restore(flushFirst);
        restore(!flushFirst);
        untar(flushFirst);
        untar(!flushFirst);
    }
    printSyncRuns(runs, repetitions);
    fs::remove_all(base);
    return runs.ok ? 0 : 1;
}

// One job's figures: writing and reading back.
struct Job {
    Timing write, read;
    bool ok = false;
};

// Ours, in this process: the corpus written into base/corpus.vxar and
// restored into base/ours.
Job runOurs(const fs::path& base, const fs::path& corpus) {
    Job job;
    const fs::path archivePath = base / "corpus.vxar";
    bool writeOk = false;
    job.write = measure(RUSAGE_SELF, [&] {
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(out);
        writeOk = archive.addItem(otf::fromNativePath(corpus));
        writeOk = archive.close() && writeOk;
        out.close();
        writeOk = writeOk && !out.fail();
    });
    const fs::path ourOut = base / "ours";
    fs::create_directories(ourOut);
    otf::Outcome outcome = otf::Outcome::Failed;
    job.read = measure(RUSAGE_SELF, [&] {
        std::ifstream in(archivePath, std::ios::binary);
        Overwrite resolver;
        outcome = otf::extractArchive(in, kPassword, otf::fromNativePath(ourOut), resolver).outcome;
    });
    std::printf("our archive complete: %s, extraction outcome: %d\n", writeOk ? "yes" : "NO",
                static_cast<int>(outcome));
    job.ok = writeOk && outcome == otf::Outcome::Extracted;
    return job;
}

// tar | gzip -6 | openssl enc into base/corpus.tar.gz.enc and back into
// base/pipe, run by the shell: its CPU time is that of our children.
Job runPipeline(const fs::path& base) {
    Job job;
    const fs::path pipePath = base / "corpus.tar.gz.enc";
    const fs::path pipeOut = base / "pipe";
    fs::create_directories(pipeOut);
    const std::string key = "-camellia-256-cbc -pbkdf2 -pass pass:bench-password-1";
    int rc = 0;
    job.write = measure(RUSAGE_CHILDREN, [&] {
        rc |= run("tar -cf - -C " + quoted(base) + " corpus | gzip -6 | openssl enc " + key +
                  " -out " + quoted(pipePath));
    });
    job.read = measure(RUSAGE_CHILDREN, [&] {
        rc |= run("openssl enc -d " + key + " -in " + quoted(pipePath) +
                  " | gzip -d | tar -xf - -C " + quoted(pipeOut));
    });
    job.ok = rc == 0;
    return job;
}

int compareWithPipeline(std::size_t mib) {
    const fs::path base = fs::temp_directory_path() / ("vallix-bench-" + std::to_string(getpid()));
    const fs::path corpus = base / "corpus";
    writeCorpus(corpus, mib);
    const Job ours = runOurs(base, corpus);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const double peakMiB = static_cast<double>(self.ru_maxrss) / 1024.0;
    const Job pipe = runPipeline(base);

    std::printf("\n%-28s %10s %10s %12s\n", "", "CPU s", "wall s", "output MiB");
    std::printf("%-28s %10.2f %10.2f %12.1f\n", "vallix write", ours.write.cpu, ours.write.wall,
                static_cast<double>(fs::file_size(base / "corpus.vxar")) / (1 << 20));
    std::printf("%-28s %10.2f %10.2f %12.1f\n", "tar|gzip -6|openssl enc", pipe.write.cpu,
                pipe.write.wall,
                static_cast<double>(fs::file_size(base / "corpus.tar.gz.enc")) / (1 << 20));
    std::printf("%-28s %10.2f %10.2f\n", "vallix read (extract all)", ours.read.cpu,
                ours.read.wall);
    std::printf("%-28s %10.2f %10.2f\n", "openssl -d|gzip -d|tar -x", pipe.read.cpu,
                pipe.read.wall);
    std::printf("\nwriter CPU ratio (ours / pipeline): %.2f   (target <= 1.10)\n",
                ours.write.cpu / pipe.write.cpu);
    std::printf("reader CPU ratio (ours / pipeline): %.2f   (target <= 1.10)\n",
                ours.read.cpu / pipe.read.cpu);
    std::printf("peak resident memory of this process: %.1f MiB   (target < 32)\n", peakMiB);
    std::printf("pipeline: %s\n", pipe.ok ? "ok" : "FAILED");
    const bool same =
        run("diff -r -q " + quoted(corpus) + " " + quoted(base / "ours" / "corpus")) == 0;
    std::printf("restored tree identical: %s\n", same ? "yes" : "NO");
    fs::remove_all(base);
    return ours.ok && pipe.ok && same ? 0 : 1;
}

// Answers every taken target with the next free name, as `--overwrite
// rename` does.
class NextFreeName : public otf::OutputPathResolver {
  public:
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
    std::u16string resolveRestorePath(const std::u16string& target, bool,
                                      otf::TargetFound found) override {
        freeName_ = found != otf::TargetFound::Nothing;
        return target;
    }
    bool wantsFreeName() const override { return freeName_; }

  private:
    bool freeName_ = false;
};

// N entries of one name restored beside a file of that name: each takes the
// next free "x (K).txt".
int sameName(int entries) {
    const fs::path base =
        fs::temp_directory_path() / ("vallix-same-name-" + std::to_string(getpid()));
    fs::create_directories(base / "dest");
    std::ofstream(base / "dest" / "x.txt") << "there";
    std::stringstream archiveBytes(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.setOutput(archiveBytes);
        for (int i = 0; i < entries; ++i) {
            const fs::path folder = base / "src" / std::to_string(i);
            fs::create_directories(folder);
            std::ofstream(folder / "x.txt") << i;
            if (!archive.addItem(otf::fromNativePath(folder / "x.txt"))) return 1;
        }
        if (!archive.close()) return 1;
    }
    archiveBytes.seekg(0);
    NextFreeName resolver;
    const auto start = std::chrono::steady_clock::now();
    const otf::ExtractionResult result =
        otf::extractArchive(archiveBytes, kPassword, otf::fromNativePath(base / "dest"), resolver);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool last = fs::exists(base / "dest" / ("x (" + std::to_string(entries) + ").txt"));
    std::printf("%d entries of one name, each renamed: %.2f s (%s)\n", entries, elapsed,
                result.outcome == otf::Outcome::Extracted && last ? "all restored" : "FAILED");
    fs::remove_all(base);
    return result.outcome == otf::Outcome::Extracted && last ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--same-name") return sameName(std::atoi(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--small-corpus") {
        writeSmallCorpus(argv[2]);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--restore-sync") {
        const long mib = argc > 2 ? std::atol(argv[2]) : 100;
        const int repetitions = argc > 3 ? std::atoi(argv[3]) : 5;
        if (mib <= 0 || repetitions <= 0) {
            std::fprintf(stderr, "archive_bench --restore-sync [MiB] [repetitions]\n");
            return 2;
        }
        return restoreSync(static_cast<std::size_t>(mib), repetitions);
    }
    if (argc >= 3 && std::string(argv[1]) == "--floors") {
        std::vector<int> cores;
        for (int i = 3; i < argc; ++i) cores.push_back(std::atoi(argv[i]));
        if (cores.empty()) cores = {2, 4};
        return printFloors(argv[2], cores);
    }
    if (argc >= 3 && std::string(argv[1]) == "--levels") {
        return printLevels(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc == 4 && std::string(argv[1]) == "--corpus") {
        const long mib = std::atol(argv[3]);
        if (mib <= 0) {
            std::fprintf(stderr, "archive_bench --corpus FOLDER MiB: MiB must be positive\n");
            return 2;
        }
        writeCorpus(argv[2], static_cast<std::size_t>(mib));
        return 0;
    }
    return compareWithPipeline(argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 100);
}
