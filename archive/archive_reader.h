// The reading half of an Archive: trailer, key block, verifier and table at
// open, then each entry's units restored on demand (archive_read.cpp), and
// small entries carried ahead on the workers (read_ahead.cpp). Nothing of
// the writer's.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_core.h"
#include "otf/process_stream.h"

namespace otf {

class StagedFile;

// Reads exactly `size` bytes or reports failure.
inline bool readExact(std::istream& in, std::uint8_t* data, std::int64_t size) {
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return in.gcount() == size;
}

// A unit length a reader can take: a positive multiple of the cipher block
// that fits the read buffer and what is left.
inline bool isUnitLength(std::int32_t length, std::int64_t left) {
    return length >= format::kCipherBlock && length % format::kCipherBlock == 0 &&
           length <= format::kReadBuffer && length <= left;
}

// A unit's length prefix, read and checked against what is left of the
// entry before anything is allocated or read for the unit; `left` loses the
// prefix.
inline bool readUnitLength(std::istream& in, std::int64_t& left, std::int32_t& unitLength) {
    std::uint8_t prefix[format::kLengthPrefix];
    if (left < format::kLengthPrefix || !readExact(in, prefix, format::kLengthPrefix)) {
        return false;  // it ends in the middle
    }
    left -= format::kLengthPrefix;
    unitLength = unitLengthAt(prefix);
    return isUnitLength(unitLength, left);
}

// The current entry's data on the caller's thread: its stream chain and
// what is left of it.
struct InOrderRead {
    InOrderRead(std::istream& in, const std::u16string& password, const ArchiveEntry& e)
        : source(&in),
          decryptor(&source, password, e.entryIv.data(), e.cipherType, format::kReverse,
                    format::kCbc),
          decompressor(&decryptor, e.compressionType),
          buffer(format::kReadBuffer),
          left(e.dataSize) {}

    ProcessInputStream source;
    EncryptInputStream decryptor;
    CompressInputStream decompressor;
    Bytes buffer;
    std::int64_t left;
};

// A small entry read ahead: which one, and whether its units framed (when
// not, the in-order path reads it in its turn and meets what is wrong).
struct EntryAhead {
    std::int32_t id = 0;
    std::size_t units = 0;  // units of the budget it holds
    bool framed = false;
};

// Small entries in flight during a restore: framed on the caller's thread,
// decrypted and inflated (each from its own IV) by the workers, handed out
// in id order as the caller extracts them.
struct EntriesReadAhead : EntriesInFlight<EntryAhead> {
    using EntriesInFlight<EntryAhead>::EntriesInFlight;
    std::int32_t lastId = 0;  // the last entry looked at
    ArchiveEntry looked;      // the record being looked at
};

class ArchiveReader final : public ArchiveCore {
  public:
    using DataStep = Archive::DataStep;

    explicit ArchiveReader(SecretText password);
    ~ArchiveReader() override;

    bool open() override;
    bool close() override;
    std::size_t entryCount() const override { return records_.size(); }
    void setThreadCount(unsigned count) override;

    void setInput(std::istream& input) {
        input_ = &input;
        inputAt_ = -1;
    }
    std::int64_t payloadBytes() const;
    bool nextEntry();
    const ArchiveEntry& currentEntry() const { return currentEntry_; }
    std::u16string currentEntryPath() const;
    std::u16string entryPath(std::int32_t id) const;
    const ArchiveEntry* entry(std::int32_t id);
    // Restores the current file entry into `target` (through a temporary
    // file beside it) and sets its modification time.
    bool extractFile(const std::u16string& target);
    bool extractFileInto(const Folder& folder, const std::u16string& name);
    bool extractEntryData(std::ostream& out);
    DataStep beginEntryData(std::ostream& out);
    DataStep continueEntryData(std::ostream& out, std::int64_t inputBytes);

  private:
    // What reading an entry from the read-ahead did: restored it, failed it
    // (as the in-order path would), or left it to the in-order path.
    enum class AheadRead : std::uint8_t { Done, Failed, InOrder };
    struct Record;

    // archive_read.cpp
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
    // The next unit of `chain`'s input, at most `left` bytes with its length;
    // its plaintext length, 0 when `left` is used up, -1 when it is damaged.
    std::int32_t readUnit(ProcessStream& chain, std::vector<std::uint8_t>& buffer,
                          std::int64_t& left, std::uint8_t*& plain);
    bool extractInto(StagedFile& staged);
    // The current entry's units decrypted (from the chaining value `iv`) and
    // inflated on the worker threads, written here in order.
    bool extractUnitsInParallel(std::ostream& out, ArchiveWorkers& workers, const std::uint8_t* iv);
    // Writes a piece of the current entry's plaintext; more than its record's
    // source size is a damaged entry, of which nothing past that size is written.
    bool writeEntryPiece(std::ostream& out, const std::uint8_t* data, std::int32_t length);
    // The entry ended: exactly its record's source size was written, or it is damaged.
    bool entryComplete();
    const Record* record(std::int32_t id) const;
    // The record with the next higher id, or nullptr.
    const Record* recordAfter(std::int32_t id) const;
    void copyRecord(const Record& record, ArchiveEntry& entry) const;
    std::u16string pathOf(std::int32_t id) const;

    // read_ahead.cpp. The units the current entry `e` may hold when read
    // ahead, 0 when it is not small.
    std::size_t aheadUnits(const ArchiveEntry& e) const;
    // The current entry's data from the read-ahead, reading more ahead.
    AheadRead extractAhead(std::ostream& out, ArchiveWorkers& workers);
    // The next small entry's units into `slot`, for runInOrder.
    Filled fillAhead(EntrySlot& slot);
    // Its units, each length and bytes checked as the in-order path checks them.
    bool frameAhead(EntrySlot& slot, std::size_t units);
    Finished writeAheadPlain(const EntrySlot& slot, std::ostream& out);
    void dropOldestAhead();

    std::istream* input_ = nullptr;  // not owned
    // Where input_ stands after the read-ahead's last entry, -1 when any
    // other read or seek may have moved it.
    std::int64_t inputAt_ = -1;
    bool isOpen_ = false;
    bool entryBegun_ = false;
    std::int32_t lastId_ = 0;
    ArchiveEntry currentEntry_;
    std::unique_ptr<EntriesReadAhead> readAhead_;
    std::unique_ptr<InOrderRead> inOrder_;  // the current entry's chain, between pieces
    std::int64_t entryWritten_ = 0;         // the current entry's plaintext bytes so far

    // The table is held compactly, for what a crafted one of millions of
    // records costs: each record's fields (the first block of its IV: what
    // the cipher uses), ascending id, and every name back to back.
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

}  // namespace otf
