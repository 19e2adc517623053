// What the files of the Archive class share and nobody else sees: the
// worker threads' tools and the unit framing helpers.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/record.h"
#include "archive/unit_pipeline.h"
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "otf/process_stream.h"
#include "platform/native_file.h"

namespace otf {

static_assert(format::kZlib == CompressZlib::kTypeId, "the records' compression type is zlib's");

// Units of the largest entry read ahead, both ways; a bigger one takes the
// in-order path.
constexpr std::size_t kAheadUnits = 4;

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

// The pool and each working thread's own zlib and cipher objects (their
// output buffers are per thread): `count` threads in all, the caller's (the
// last tools) and a pool of the others.
struct Archive::Workers {
    struct Tools {
        CompressZlib zlib;
        EncryptCamellia cipher;
    };

    Workers(std::size_t count, const std::u16string& password, std::int32_t level);
    std::size_t caller() const { return tools.size() - 1; }

    std::vector<std::unique_ptr<Tools>> tools;
    std::vector<UnitSlot> slots;
    // Whole small entries read ahead, one a slot (write_ahead.cpp when
    // writing, read_ahead.cpp when reading).
    std::vector<UnitSlot> entrySlots;
    std::unique_ptr<WorkerPool> pool;  // declared last: its threads end before the tools go
};

// The current entry's data on the caller's thread: its stream chain and
// what is left of it.
struct Archive::InOrderRead {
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

// One item of a walk still to be added.
struct Archive::WalkItem {
    std::u16string path;
    std::int32_t parentId;
    bool link;  // a link in the folder it was listed in
};

// A file being read.
struct AheadSource {
    explicit AheadSource(const std::u16string& nativePath)
        : file(NativeFile::openRegular(nativePath)) {}
    NativeFile file;
    NativeFileBuf buffer{file};
    std::istream in{&buffer};
};

// True when the file at `path` no longer has the size and modification time
// of `before` (or its status cannot be read): it changed while it was read.
bool changedSince(const std::u16string& path, const FileStatus& before);

// A small file read ahead: what its entry needs when its turn comes. Its
// units are worked on in the slot of the same rank in EntriesAhead::window.
struct Archive::AheadEntry {
    std::u16string path;
    std::int32_t parentId = 0;
    FileStatus status;
    std::size_t units = 0;  // units of the budget it holds
    bool readFailed = false;
    bool changed = false;  // its size or time changed while it was read
    int systemError = 0;   // the system's code for a failed read, 0 when none
    // Still open when the file held more than was read ahead: the rest is
    // written in its turn.
    std::unique_ptr<AheadSource> rest;
};

// Small entries in flight during a walk: read on the caller's thread,
// compressed and encrypted (each from its own IV, so independently of the
// others) by the workers, written in walk order. At most `budget` units
// ahead, the same bound as one entry's units in flight.
struct Archive::EntriesAhead {
    explicit EntriesAhead(Workers& workers);

    Workers& workers;
    std::size_t budget;
    std::size_t units = 0;
    std::deque<AheadEntry> pending;  // oldest first, as the window's slots
    UnitWindow window;               // last: its end waits for the tasks on its slots
};

// A small entry read ahead: which one, and whether its units framed (when
// not, the in-order path reads it in its turn and meets what is wrong).
struct Archive::EntryAhead {
    std::int32_t id = 0;
    std::size_t units = 0;  // units of the budget it holds
    bool framed = false;
};

// Small entries in flight during a restore: framed on the caller's thread,
// decrypted and inflated (each from its own IV) by the workers, handed out
// in id order as the caller extracts them. At most `budget` units ahead, as
// EntriesAhead.
struct Archive::ReadAhead {
    explicit ReadAhead(Workers& workers);

    std::size_t budget;
    std::size_t units = 0;
    std::int32_t lastId = 0;         // the last entry looked at
    ArchiveEntry looked;             // the record being looked at
    std::deque<EntryAhead> pending;  // oldest first, as the window's slots
    UnitWindow window;               // last: its end waits for the tasks on its slots
};

}  // namespace otf
