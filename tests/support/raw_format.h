// An independent reader and writer of the raw archive format, built from the
// otf filters alone (no Archive code), so tests can check and craft bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/archives.h"

namespace otf::test {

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

// The self-extracting file at `program` with its payload listed as the
// builder's chunk "0" and six more chunks over that chunk's last 64 bytes:
// what amplifies a reader that assembles chunks unchecked. Nothing when it
// has no chunk "0" of more than 64 bytes.
std::optional<Bytes> withRepeatedPayloadTail(const AnyPath& program);

// A dropped drive root (a top-level folder with an empty name) holding one
// file, `fileName`, of the bytes "in".
Bytes buildDriveRootArchive(const std::u16string& fileName);

// Units of a file entry encrypted from `iv` (first byte non-zero); appended to `out`.
void appendUnits(Bytes& out, const Bytes& content, const std::uint8_t* iv,
                 const std::u16string& password = kPassword);

void put16(Bytes& out, std::uint16_t v);
void put32(Bytes& out, std::uint32_t v);
std::uint16_t get16(const Bytes& in, std::size_t at);
std::uint32_t get32(const Bytes& in, std::size_t at);

}  // namespace otf::test
