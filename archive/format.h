// The .vxar layout: every offset, size and constant of the format, shared by
// the writer and the reader. Integers are little-endian, offsets signed 32-bit.
//
//   data area   units of every file entry, in id order
//   index       verifier block (16 bytes), then the entry table as units
//   key block   32 bytes, ECB under formatPassword
//   trailer     keyBlockOffset (int32), keyBlockLength (int16), plain
//
// A unit is an int32 length L followed by L bytes of ciphertext: one
// encrypting call, so L is a positive multiple of 16. docs/architecture.md
// draws the whole layout byte by byte.
//
// Quirks every reader and writer must keep (archives in the field have them):
// - A folder's dataSize is minus its dataOffset (the two add up to 0). A file
//   that could not be opened is recorded the same way, with attributes 0.
// - An IV whose first byte is 0 means "no IV": the cipher keeps the one it
//   generated. Generated IV bytes are 1..127, so a real IV never starts with 0.
// - nameLength counts bytes in the record (2 x UTF-16 units + 1 zero byte),
//   but while an entry is being written ArchiveEntry::nameLength holds the
//   name's units; the byte count replaces it when the index is written.
// - recordLength is written but never used to skip: records are parsed field
//   by field.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include <vallix/build_settings.h>

#include "otf/encrypt.h"

namespace otf::format {

inline constexpr std::u16string_view kExtension = u".vxar";
inline constexpr std::u16string_view kVersionText = u"0.0.1";

// Build values: archives open only in builds that share them.
inline constexpr std::string_view kVerifierText{settings::verifierText, 6};
inline constexpr std::u16string_view kFormatPassword{settings::formatPassword, 6};
static_assert(sizeof(settings::verifierText) == 7, "verifierText is 6 ASCII bytes");
static_assert(sizeof(settings::formatPassword) == 7 * sizeof(char16_t),
              "formatPassword is 6 characters");

// Offsets and sizes must stay below 2^31.
inline constexpr std::int64_t kMaxFileOffset = std::numeric_limits<std::int32_t>::max();

// Units.
inline constexpr std::int32_t kLengthPrefix = 4;
inline constexpr std::int32_t kUnitPiece = 32767;   // plaintext bytes per data or table unit
inline constexpr std::int32_t kReadBuffer = 65536;  // largest unit a reader accepts
inline constexpr std::int32_t kCipherBlock = 16;

// Trailer.
inline constexpr std::int32_t kTrailerSize = 6;
inline constexpr std::int32_t kTrailerKeyBlockOffsetAt = 0;  // int32
inline constexpr std::int32_t kTrailerKeyBlockLengthAt = 4;  // int16

// Key block plaintext.
inline constexpr std::int32_t kKeyIndexOffsetAt = 0;  // int32
inline constexpr std::int32_t kKeyIndexLengthAt = 4;  // int32
inline constexpr std::int32_t kKeyIvLengthAt = 8;     // int16
inline constexpr std::int32_t kKeyIvAt = 10;          // ivLength bytes
inline constexpr std::int32_t kKeyBlockSize = 32;     // as written: 26 bytes padded
inline constexpr std::int32_t kMaxKeyBlockLength = std::numeric_limits<std::int16_t>::max();

// Verifier block at the start of the index.
inline constexpr std::int32_t kVerifierSize = 16;

// Entry record.
inline constexpr std::int32_t kRecordLengthAt = 0;      // int16
inline constexpr std::int32_t kIdAt = 2;                // int32
inline constexpr std::int32_t kParentIdAt = 6;          // int32
inline constexpr std::int32_t kAttributesAt = 10;       // uint16
inline constexpr std::int32_t kDataOffsetAt = 12;       // int32
inline constexpr std::int32_t kDataSizeAt = 16;         // int32
inline constexpr std::int32_t kModifiedTimeAt = 20;     // int32
inline constexpr std::int32_t kSourceSizeAt = 24;       // int32
inline constexpr std::int32_t kCompressionTypeAt = 28;  // byte
inline constexpr std::int32_t kCipherTypeAt = 29;       // byte
inline constexpr std::int32_t kKeyBitsAt = 30;          // int16
inline constexpr std::int32_t kFormatVersionAt = 32;    // 2 bytes
inline constexpr std::int32_t kIvLengthAt = 34;         // int16
inline constexpr std::int32_t kNameLengthAt = 36;       // int16
inline constexpr std::int32_t kFixedRecord = 38;        // then the IV, then the name

// modifiedTime is signed seconds since 1970-01-01 00:00 UTC: 1901-12-13
// 20:45:52 to 2038-01-19 03:14:07. The writer stores a time outside at the
// nearer end.
inline constexpr std::int64_t kMinModifiedTime = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kMaxModifiedTime = std::numeric_limits<std::int32_t>::max();

inline constexpr std::uint16_t kFolderAttribute = 0x20;  // the only attribute bit read
// Reader bounds: larger values mark a damaged archive.
inline constexpr std::int32_t kMaxIvLength = 256;
inline constexpr std::int32_t kMaxNameLength = 256;  // bytes in the record
// The writer's limit: 2 x 127 + 1 = 255 bytes, inside kMaxNameLength.
inline constexpr std::int32_t kMaxNameUnits = 127;
static_assert(2 * kMaxNameUnits + 1 <= kMaxNameLength);
// Reader bounds on the tree, checked when the table is read. An entry's path
// (its names along the parent chain joined with "\") is at most as long as
// the longest path Windows can name; a top-level entry has depth 1. No real
// tree goes near either, and they bound what one path costs to build.
inline constexpr std::int32_t kMaxEntryDepth = 1024;
inline constexpr std::int32_t kMaxEntryPath = 32767;  // UTF-16 units

// Type ids as records store them (compressionType, cipherType); 0 in folders.
// zlib's id is checked against otf's where the archive uses zlib, so that
// this header does not pull <zlib.h> into every user of archive.h.
inline constexpr std::uint8_t kZlib = 1;
inline constexpr std::uint8_t kCamellia = EncryptCamellia::kTypeId;
static_assert(kZlib == 1 && kCamellia == 1, "stored in every record");

// Filter settings: data units are zlib level 6 then CBC; the verifier block
// and table units CBC; the key block ECB. Direction and chaining are not
// stored; these are otf's names for them.
inline constexpr std::int32_t kCompressionLevel = 6;
inline constexpr std::uint8_t kForward = otf::kForward;  // compress / encrypt
inline constexpr std::uint8_t kReverse = otf::kReverse;  // decompress / decrypt
inline constexpr std::uint8_t kEcb = otf::kEcb;
inline constexpr std::uint8_t kCbc = otf::kCbc;

}  // namespace otf::format
