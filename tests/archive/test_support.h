// Helpers for the archive tests: temporary folders, files, in-memory
// archives, and an independent reader/writer of the raw format built from the
// otf filters alone (no Archive code), so tests can check and craft bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "archive/file_path.h"

namespace vxtest {

using Bytes = std::vector<std::uint8_t>;

inline const std::u16string kPassword = u"secret-パス";

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder, and a child path, in the library's "/" form.
    const std::u16string& path() const { return path_; }
    std::u16string operator/(const std::u16string& child) const { return path_ + u"/" + child; }

  private:
    std::u16string path_;
};

std::filesystem::path native(const std::u16string& path);
void writeFile(const std::u16string& path, const Bytes& data);
Bytes readFile(const std::u16string& path);
void makeFolder(const std::u16string& path);
Bytes randomBytes(std::size_t size, std::uint32_t seed);
Bytes textBytes(std::size_t size, std::uint32_t seed);
// Names of the files in a folder (not recursive), sorted.
std::vector<std::u16string> folderNames(const std::u16string& path);

// While it lives, this thread's file permission checks are an unprivileged
// user's (POSIX as root: the file-system uid of "nobody"; as anyone else the
// checks already are). `available` is false on Windows, where modes do not
// keep anyone out.
class WithoutPrivileges {
  public:
    WithoutPrivileges();
    ~WithoutPrivileges();
    WithoutPrivileges(const WithoutPrivileges&) = delete;
    WithoutPrivileges& operator=(const WithoutPrivileges&) = delete;
    static bool available();

  private:
    bool dropped_ = false;
};
// chmod, for the cases above; also opens `TempDir`s to that user.
void setMode(const std::u16string& path, unsigned mode);

// Records what an archive reports while it works.
class RecordingProgress : public otf::ArchiveProgress {
  public:
    std::vector<std::pair<std::u16string, otf::ItemProblem>> failures;
    std::vector<std::u16string> items;
    std::int64_t bytes = 0;
    std::int64_t stopAfter = -1;  // bytes after which `advance` asks to stop
    // Items (files written, entries read) after which every report asks to stop.
    std::int64_t stopAfterItems = -1;
    std::int64_t total = -1;  // as told by beginJob
    void beginJob(std::int64_t t) override { total = t; }
    void beginItem(const std::u16string& path) override { items.push_back(path); }
    bool advance(std::int64_t n) override {
        bytes += n;
        if (stopAfterItems >= 0 && static_cast<std::int64_t>(items.size()) >= stopAfterItems) {
            return false;
        }
        return stopAfter < 0 || bytes < stopAfter;
    }
    void itemFailed(const std::u16string& path, otf::ItemProblem problem, int) override {
        failures.emplace_back(path, problem);
    }
};

// Writes an archive of `items` in memory; `closed` receives close()'s result.
Bytes writeArchive(const std::vector<std::u16string>& items,
                   const std::u16string& password = kPassword, bool* closed = nullptr);

// Every entry path of an archive with its restored bytes (folders: nullopt),
// or nothing when it does not open. Entries that fail to extract are listed
// as "FAILED".
struct Restored {
    std::u16string path;
    bool isFolder = false;
    bool extracted = false;
    Bytes data;
};
std::optional<std::vector<Restored>> readAll(const Bytes& archive,
                                             const std::u16string& password = kPassword);

// ---- the raw format, parsed and built without the Archive class ----

struct RawRecord {
    std::int16_t recordLength = 0;
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::uint16_t attributes = 0;
    std::int32_t dataOffset = 0;
    std::int32_t dataSize = 0;
    std::int32_t modifiedTime = 0;
    std::int32_t sourceSize = 0;
    std::uint8_t compressionType = 0;
    std::uint8_t cipherType = 0;
    std::int16_t keyBits = 0;
    std::uint8_t version[2] = {0, 0};
    std::int16_t ivLength = 0;
    std::int16_t nameLength = 0;
    Bytes iv;
    Bytes nameBytes;  // nameLength bytes as stored
    std::u16string name() const;
};

struct RawArchive {
    std::int32_t keyBlockOffset = 0;
    std::int16_t keyBlockLength = 0;
    Bytes keyPlain;  // decrypted key block
    std::int32_t indexOffset = 0;
    std::int32_t indexLength = 0;
    std::int16_t ivLength = 0;
    Bytes indexIv;
    Bytes verifierPlain;
    std::vector<std::int32_t> tableUnitLengths;
    std::vector<std::int32_t> tablePlainLengths;
    Bytes table;
    std::vector<RawRecord> records;
};

// Parses every region; fails the current test on any inconsistency.
RawArchive parseRaw(const Bytes& archive, const std::u16string& password = kPassword);

// One file entry's units: ciphertext lengths, decrypted-inflated pieces.
struct RawUnits {
    std::vector<std::int32_t> lengths;
    std::vector<Bytes> plain;  // after decrypt+inflate
    std::vector<Bytes> zlib;   // after decrypt only
};
RawUnits readUnits(const Bytes& archive, const RawRecord& record,
                   const std::u16string& password = kPassword);

Bytes serializeRecord(const RawRecord& record);
// A record as the writer would make it for `name`.
RawRecord makeRecord(std::int32_t id, std::int32_t parentId, const std::u16string& name,
                     bool folder);

// Builds an archive: `dataArea`, then an index over `table` (cut into units
// of `piece` bytes), key block and trailer. `keyPlainOverride` replaces the
// key block's plaintext when given.
struct BuildOptions {
    std::int32_t piece = 32767;
    std::optional<Bytes> keyPlainOverride;
    std::optional<std::int32_t> indexLengthOverride;
};
Bytes buildRaw(const Bytes& dataArea, const Bytes& table,
               const std::u16string& password = kPassword, const BuildOptions& options = {});

// Units of a file entry encrypted from `iv` (first byte non-zero); appended to `out`.
void appendUnits(Bytes& out, const Bytes& content, const std::uint8_t* iv,
                 const std::u16string& password = kPassword);

void put16(Bytes& out, std::uint16_t v);
void put32(Bytes& out, std::uint32_t v);
std::uint16_t get16(const Bytes& in, std::size_t at);
std::uint32_t get32(const Bytes& in, std::size_t at);

// Output that fails once `limit` bytes were written.
class FailingBuf : public std::streambuf {
  public:
    explicit FailingBuf(std::size_t limit) : limit_(limit) {}
    std::size_t written() const { return written_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;

  private:
    std::size_t limit_;
    std::size_t written_ = 0;
};

// Output that discards bytes and reports positions from `base` on.
class OffsetBuf : public std::streambuf {
  public:
    explicit OffsetBuf(std::int64_t base) : position_(base) {}

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char*, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;

  private:
    std::int64_t position_;
};

// Input that gives `size` bytes and then fails with a read error.
class BrokenReadBuf : public std::streambuf {
  public:
    explicit BrokenReadBuf(std::size_t size) : size_(size) {}

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override;

  private:
    std::size_t size_;
    std::size_t given_ = 0;
    char buffer_[1024] = {};
};

// Answers every question with the target, except where a scripted answer for
// the path's last component is given ("" skips).
class ScriptedResolver : public otf::OutputPathResolver {
  public:
    std::map<std::u16string, std::u16string> answers;
    std::vector<std::u16string> asked;
    std::vector<bool> flags;
    // What `mayReplace` says for every answer.
    bool replaces = true;
    // Runs after each answer (the target, the answer), before anything is written.
    std::function<void(const std::u16string&, const std::u16string&)> afterAnswer;
    std::u16string resolveOutputPath(const std::u16string& target, bool moreThanOneEntry) override;
    bool mayReplace() const override { return replaces; }
};

}  // namespace vxtest
