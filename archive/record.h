// The table record as bytes: the little-endian codec the whole format uses,
// and one entry record encoded and parsed side by side, so that a change to
// one shows beside the other. Field offsets are in format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_entry.h"

namespace otf {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint16_t v);
void put32(Bytes& out, std::uint32_t v);
std::uint16_t get16(const std::uint8_t* p);
std::uint32_t get32(const std::uint8_t* p);
inline std::int16_t getI16(const std::uint8_t* p) { return static_cast<std::int16_t>(get16(p)); }
inline std::int32_t getI32(const std::uint8_t* p) { return static_cast<std::int32_t>(get32(p)); }

// A unit's length prefix (format::kLengthPrefix bytes before its bytes), the
// one framing of the data area, the table and what the pipelines carry.
static_assert(format::kLengthPrefix == 4, "a unit's length is an int32");
void putUnitLength(std::uint8_t* at, std::int32_t length);
inline void appendUnitLength(Bytes& out, std::int32_t length) {
    put32(out, static_cast<std::uint32_t>(length));
}
inline std::int32_t unitLengthAt(const std::uint8_t* at) { return getI32(at); }

// Sets the fields the table form fixes, then appends the record: the fixed
// fields, the IV, and the name as UTF-16LE with one 0 byte after it.
void appendRecord(Bytes& table, ArchiveEntry& e);
// Reads one record from the `size` bytes at `r` into `e`: the bytes it took,
// or 0 when the record is cut short or its lengths are out of bounds. Ids and
// the name are left for the table to judge.
std::size_t parseRecord(const std::uint8_t* r, std::size_t size, ArchiveEntry& e);

}  // namespace otf
