// What the files of the Archive class share and nobody else sees: the
// worker threads' tools and the unit framing helpers.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/unit_pipeline.h"
#include "otf/compress.h"
#include "otf/encrypt.h"

namespace otf {

static_assert(format::kZlib == CompressZlib::kTypeId, "the records' compression type is zlib's");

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
    std::unique_ptr<WorkerPool> pool;  // declared last: its threads end before the tools go
};

}  // namespace otf
