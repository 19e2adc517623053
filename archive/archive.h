// One .vxar archive being written or read. The caller owns the stream and
// sets `output` (write) or `input` (read) right after construction; the
// Archive must be closed or destroyed before that stream is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/format.h"
#include "archive/walk_rules.h"
#include "platform/filesystem.h"
#include "platform/secret.h"

namespace otf {

class EncryptStrategy;
class Folder;
class ProcessStream;
class StagedFile;
struct UnitSlot;
enum class Filled;
enum class Finished;

enum class ArchiveMode : std::uint8_t { Write = 1, Read = 2 };

class Archive {
  public:
    Archive(std::u16string password, ArchiveMode mode);
    // Write mode: completes the archive (see `close`).
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    std::istream* input = nullptr;        // read mode; not owned
    std::ostream* output = nullptr;       // write mode; binary, empty, at 0; not owned
    ArchiveProgress* progress = nullptr;  // optional; not owned
    // Write mode: links that lead outside the item being added are followed
    // too, instead of being left out as ItemProblem::LinkOutside.
    bool followAllLinks = false;

    // Threads that compress units (writing) or decrypt and inflate them
    // (reading), the caller's included, which also keeps their order: 0 = one
    // per processor the process may use (usableCpuCount), 1 = everything on
    // the caller's thread alone. The bytes are the same whatever the count;
    // progress is always told on the caller's thread.
    void setThreadCount(unsigned count);
    // For tests only: fills each IV the archive would otherwise draw at random
    // (`size` bytes, each 1..127), so that two writes can be compared byte for
    // byte. Left empty, IVs come from the OS generator.
    std::function<void(std::uint8_t* iv, std::size_t size)> ivSourceForTests;

    // Write mode: ready when `output` is set. Read mode: reads trailer, key
    // block, password check and entry table; `error` tells why it failed.
    bool open();
    // Why the last failed operation failed; None while all is well.
    ArchiveError error() const { return error_; }

    // ---- writing ----
    // Adds a file, or a folder with everything below it. Only folders and
    // regular files are stored. Links inside the item are followed after
    // everything reached without one (those that lead outside it are left
    // out as ItemProblem::LinkOutside and fail the add, unless
    // `followAllLinks`), and each folder is stored once per archive: another way
    // to it is reported as ItemProblem::RepeatedFolder and does not fail the
    // add. An item that cannot be read is left out without a record, the
    // rest of the walk goes on, and the add returns false; so do special
    // files. Items with names no entry can carry are skipped with their
    // subtree (see `skippedInvalidNames`) and do not fail the add. A failed
    // output or a cancel (see `error`; the progress is asked before every
    // item) ends the add at once.
    bool addItem(const std::u16string& path);
    // The file at `nativePath` (the archive being written, its temporary
    // file) is never read into the archive.
    void excludeFromInput(const std::u16string& nativePath);
    // Records a new current entry for the item at `path`; its id, or -1
    // (also for a name no entry can carry, see `skippedInvalidNames`).
    std::int32_t beginEntry(const std::u16string& path, std::int32_t parentId);
    // Writes the current entry's units from `in`. A read error, a failed
    // unit or a failed write drops the current entry.
    bool writeEntryData(std::istream& in);
    // Puts the current entry into the table.
    bool commitEntry();
    // Writes index, key block and trailer (once). True when the archive is
    // complete: every write succeeded, or nothing was ever added (then nothing
    // is written at all). Read mode: true.
    bool close();
    // True when items were left out because their names cannot be stored.
    bool skippedInvalidNames() const { return skippedInvalidNames_; }

    // ---- reading ----
    std::size_t entryCount() const {
        return mode_ == ArchiveMode::Read ? records_.size() : entries_.size();
    }
    // The bytes of units a restore of every entry reads: what its progress counts.
    std::int64_t payloadBytes() const;
    // Makes the entry with the next higher id current.
    bool nextEntry();
    // The current entry (a copy of its table record).
    const ArchiveEntry& currentEntry() const { return currentEntry_; }
    // The current entry's path: its ancestors' names and its own, joined with "\".
    std::u16string currentEntryPath() const;
    // Read mode: the path of the table entry with that id, spelt as
    // currentEntryPath spells it; empty for none. Built from the table's
    // records each time (the page asks for the rows it shows).
    std::u16string entryPath(std::int32_t id) const;
    // The table entry with that id, or nullptr. Write mode: the record itself,
    // still to be written. Read mode: a copy, valid until the next call.
    ArchiveEntry* entry(std::int32_t id);
    // Restores the current file entry into `target` (through a temporary file
    // beside it, so a failure leaves an existing target as it was) and sets
    // its modification time.
    bool extractFile(const std::u16string& target);
    // The same for the child `name` of an open folder, never through a link.
    bool extractFileInto(const Folder& folder, const std::u16string& name);
    // Restores the current entry's contents into `out`. False for a damaged
    // or truncated entry (a record that promises data and holds no unit
    // included), a failed write or a cancel.
    bool extractEntryData(std::ostream& out);
    // The same a piece at a time, for a caller that must return to its own
    // loop between pieces (the page's worker lets its browser collect what
    // the reads left behind). `beginEntryData` restores what it restores at
    // once (an empty entry, the threads' paths) and answers More when the
    // rest is left to `continueEntryData`, which restores units until about
    // `inputBytes` of the archive are read. Failed as extractEntryData fails.
    enum class DataStep : std::uint8_t { More, Done, Failed };
    DataStep beginEntryData(std::ostream& out);
    DataStep continueEntryData(std::ostream& out, std::int64_t inputBytes);

  private:
    struct WalkItem;
    struct Workers;
    struct EntriesAhead;
    struct AheadEntry;
    // What reading a file ahead did with it: queued, left to the in-order
    // path, or the walk must end.
    enum class AheadStep : std::uint8_t { Queued, Pass, End };
    struct ReadAhead;
    struct InOrderRead;
    struct EntryAhead;
    // What reading an entry from the read-ahead did: restored it, failed it
    // (as the in-order path would), or left it to the in-order path.
    enum class AheadRead : std::uint8_t { Done, Failed, InOrder };

    bool finish();
    bool writeIndex();
    bool writeVerifier();
    bool writeKeyBlock();
    bool writeTrailer();
    bool openForReading();
    bool readKeyBlock(std::int64_t offset, std::int32_t length, std::int64_t& indexOffset,
                      std::int64_t& indexLength, std::uint8_t* indexIv);
    bool checkVerifier(std::int64_t indexOffset, const std::uint8_t* indexIv);
    // Reads the table unit by unit, parsing its records as they come in;
    // every data range must end by `dataEnd` (the index).
    bool readTable(std::int32_t indexLength, const std::uint8_t* indexIv, std::int64_t dataEnd);
    // Parses the whole records at the start of `table` from `used` on.
    bool parseRecords(const std::vector<std::uint8_t>& table, std::size_t& used);
    // Puts the records in id order and checks the tree and the data ranges.
    bool checkTable(std::int64_t dataEnd);
    bool fail(ArchiveError error);
    // One unit: its int32 length, then its bytes.
    bool writeUnit(const std::uint8_t* data, std::int32_t length);
    // Pulls `chain` dry, writing each result as a unit (or bare, without
    // its length, for the verifier block). `source` counts the bytes read.
    bool writeUnits(ProcessStream& chain, bool prefixed, std::istream* source);
    // The same for an entry's data, compressed on the worker threads and
    // encrypted here in order by `cipher`; `sourceBytes` were stored before.
    bool writeUnitsInParallel(std::istream& source, Workers& workers, EncryptStrategy& cipher,
                              std::int64_t sourceBytes = 0);
    // The current entry's record once its units are out: size, types and IV.
    bool finishEntryRecord(const EncryptStrategy& cipher, const std::uint8_t* iv,
                           std::uint8_t compressionType);
    // A fresh IV for an entry (format::kCipherBlock bytes).
    void drawEntryIv(std::uint8_t* iv, EncryptStrategy& cipher);
    // The current entry's units decrypted (from the chaining value `iv`) and
    // inflated on the worker threads, written here in order.
    bool extractUnitsInParallel(std::ostream& out, Workers& workers, const std::uint8_t* iv);
    // Small entries restored ahead of the caller (read_ahead.cpp). The units
    // the current entry `e` may hold when read ahead, 0 when it is not small.
    std::size_t aheadUnits(const ArchiveEntry& e) const;
    // The current entry's data from the read-ahead, reading more ahead.
    AheadRead extractAhead(std::ostream& out, Workers& workers);
    // The next small entry's units into `slot`, for runInOrder.
    Filled fillAhead(UnitSlot& slot);
    // Its units, each length and bytes checked as the in-order path checks them.
    bool frameAhead(UnitSlot& slot, std::size_t units);
    Finished writeAheadPlain(const UnitSlot& slot, std::ostream& out);
    void dropOldestAhead();
    // Drops everything read ahead (the archive reopens, the threads change).
    void endReadAhead();
    // The worker threads, started on first use; nullptr for a count of 1.
    Workers* workers();
    // The next unit of `chain`'s input, at most `left` bytes with its length;
    // its plaintext length, 0 when `left` is used up, -1 when it is damaged.
    std::int32_t readUnit(ProcessStream& chain, std::vector<std::uint8_t>& buffer,
                          std::int64_t& left, std::uint8_t*& plain);
    bool writeBytes(const void* data, std::int64_t size);
    std::int64_t outputPosition();
    // `addItem`'s walk; false when it must end.
    bool walk(const std::u16string& path, bool& complete);
    // One step of it; false when the walk must end.
    bool addWalkItem(const WalkItem& item, std::vector<WalkItem>& stack, bool& complete);
    bool extractInto(StagedFile& staged);
    // Writes a piece of the current entry's plaintext; more than its record's
    // source size is a damaged entry, of which nothing past that size is written.
    bool writeEntryPiece(std::ostream& out, const std::uint8_t* data, std::int32_t length);
    // The entry ended: exactly its record's source size was written, or it is damaged.
    bool entryComplete();
    bool addFile(const std::u16string& path, std::int32_t parentId, const FileStatus& status,
                 bool& complete);
    // After a file's entry failed: dropped and reported; false when the walk must end.
    bool leaveOutFile(const std::u16string& path, int systemError, bool& complete);
    // A small file read now and compressed and encrypted by the workers while
    // the entries before it are written (write_ahead.cpp).
    AheadStep readAhead(const WalkItem& item, const FileStatus& status, bool& complete);
    // Writes the entries read ahead, oldest first, until at most `room`
    // units are left ahead; false when the walk must end.
    bool writeAhead(std::size_t room, bool& complete);
    bool writeOldestAhead(bool& complete);
    bool writeAheadUnits(AheadEntry& entry, const UnitSlot& slot);
    std::int32_t beginEntryWith(const std::u16string& path, std::int32_t parentId,
                                const FileStatus& status);
    void reportItem(const std::u16string& path, ItemProblem problem, int systemError = 0);
    // True when an entry `name` below `parentId` stays within the tree's bounds.
    bool fitsTree(const std::u16string& name, std::int32_t parentId) const;
    bool advance(std::int64_t bytes);
    // The progress's keepGoing; false (and the error Cancelled) once it said stop.
    bool keepGoing();
    struct Record;
    const Record* record(std::int32_t id) const;
    // The record with the next higher id, or nullptr.
    const Record* recordAfter(std::int32_t id) const;
    void copyRecord(const Record& record, ArchiveEntry& entry) const;
    std::u16string pathOf(std::int32_t id) const;

    bool isOpen_ = false;
    bool entryBegun_ = false;
    SecretText password_;
    ArchiveMode mode_;
    std::int32_t lastId_ = 0;
    std::uint8_t compressionType_ = format::kZlib;
    std::int32_t compressionLevel_ = format::kCompressionLevel;
    std::uint8_t cipherType_ = format::kCamellia;
    ArchiveEntry currentEntry_;
    std::array<std::uint8_t, 2> versionBytes_{};
    std::map<std::int32_t, ArchiveEntry> entries_;  // write mode

    // Writing.
    bool outputBroken_ = false;
    bool wroteAnything_ = false;
    bool closed_ = false;
    bool closeResult_ = true;
    bool skippedInvalidNames_ = false;
    std::int32_t indexOffset_ = 0;
    std::int32_t indexLength_ = 0;
    std::int16_t indexIvLength_ = 0;
    std::array<std::uint8_t, format::kMaxIvLength> indexIv_{};
    std::int32_t keyBlockOffset_ = 0;
    std::int16_t keyBlockLength_ = 0;

    ArchiveError error_ = ArchiveError::None;
    std::vector<FileIdentity> excluded_;
    WalkedFolders walkedFolders_;
    unsigned threadCount_ = 0;
    std::unique_ptr<Workers> workers_;
    EntriesAhead* ahead_ = nullptr;         // during a walk with workers
    std::unique_ptr<ReadAhead> readAhead_;  // after workers_: it uses their slots
    std::unique_ptr<InOrderRead> inOrder_;  // the current entry's chain, between pieces
    std::int64_t entryWritten_ = 0;         // the current entry's plaintext bytes so far

    // Reading. The table is held compactly, for what a crafted one of
    // millions of records costs: each record's fields (the first block of
    // its IV: what the cipher uses), ascending id, and every name back to back.
    struct Record {
        std::int32_t id = 0;
        std::int32_t parentId = 0;
        std::int32_t dataOffset = 0;
        std::int32_t dataSize = 0;
        std::int32_t modifiedTime = 0;
        std::int32_t sourceSize = 0;
        std::uint32_t nameAt = 0;  // in names_
        std::uint16_t nameUnits = 0;
        std::uint16_t attributes = 0;
        std::uint16_t depth = 0;      // 1 at the top
        std::uint16_t pathUnits = 0;  // of the whole path
        std::int16_t recordLength = 0;
        std::int16_t keyBits = 0;
        std::int16_t ivLength = 0;
        std::int16_t nameLength = 0;
        std::uint8_t compressionType = 0;
        std::uint8_t cipherType = 0;
        std::array<std::uint8_t, 2> formatVersion{};
        std::array<std::uint8_t, format::kCipherBlock> iv{};
    };
    std::int64_t inputSize_ = 0;
    std::deque<Record> records_;
    std::deque<char16_t> names_;
    ArchiveEntry looked_;  // what `entry` hands out
    // The path built last, and the id and end of each of its components:
    // entries in id order share most of it.
    mutable std::u16string path_;
    mutable std::vector<std::pair<std::int32_t, std::size_t>> pathParts_;
};

// True for a name that an entry may carry: not "..", no "\", "/" or NUL, at
// most 127 UTF-16 code units, and none that Windows cannot create (control
// characters, any of : < > " | ? *, a trailing dot or space, a device name
// such as CON or com1.txt), so that every build can restore what any build
// writes. An empty name is storable only for a top-level item (a drive root).
bool isStorableEntryName(const std::u16string& name, bool topLevel);

}  // namespace otf
