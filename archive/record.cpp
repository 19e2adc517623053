#include "archive/record.h"

#include <cstring>

namespace otf {

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putUnitLength(std::uint8_t* at, std::int32_t length) {
    const auto v = static_cast<std::uint32_t>(length);
    for (int i = 0; i < format::kLengthPrefix; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void appendRecord(Bytes& table, ArchiveEntry& e) {
    e.nameLength = static_cast<std::int16_t>(2 * e.name.size() + 1);
    e.attributes = e.isFolder ? format::kFolderAttribute : 0;
    e.recordLength = static_cast<std::int16_t>(format::kFixedRecord + e.ivLength + e.nameLength);
    put16(table, static_cast<std::uint16_t>(e.recordLength));
    put32(table, static_cast<std::uint32_t>(e.id));
    put32(table, static_cast<std::uint32_t>(e.parentId));
    put16(table, e.attributes);
    put32(table, static_cast<std::uint32_t>(e.dataOffset));
    put32(table, static_cast<std::uint32_t>(e.dataSize));
    put32(table, static_cast<std::uint32_t>(e.modifiedTime));
    put32(table, static_cast<std::uint32_t>(e.sourceSize));
    table.push_back(e.compressionType);
    table.push_back(e.cipherType);
    put16(table, static_cast<std::uint16_t>(e.keyBits));
    table.insert(table.end(), e.formatVersion.begin(), e.formatVersion.end());
    put16(table, static_cast<std::uint16_t>(e.ivLength));
    put16(table, static_cast<std::uint16_t>(e.nameLength));
    table.insert(table.end(), e.entryIv.begin(), e.entryIv.begin() + e.ivLength);
    for (char16_t c : e.name) put16(table, c);
    table.push_back(0);
}

std::size_t parseRecord(const std::uint8_t* r, std::size_t size, ArchiveEntry& e) {
    if (size < static_cast<std::size_t>(format::kFixedRecord)) return 0;
    e.recordLength = getI16(r + format::kRecordLengthAt);
    e.id = getI32(r + format::kIdAt);
    e.parentId = getI32(r + format::kParentIdAt);
    e.attributes = get16(r + format::kAttributesAt);
    e.isFolder = (e.attributes & format::kFolderAttribute) != 0;
    e.dataOffset = getI32(r + format::kDataOffsetAt);
    e.dataSize = getI32(r + format::kDataSizeAt);
    e.modifiedTime = getI32(r + format::kModifiedTimeAt);
    e.sourceSize = getI32(r + format::kSourceSizeAt);
    e.compressionType = r[format::kCompressionTypeAt];
    e.cipherType = r[format::kCipherTypeAt];
    e.keyBits = getI16(r + format::kKeyBitsAt);
    e.formatVersion = {r[format::kFormatVersionAt], r[format::kFormatVersionAt + 1]};
    e.ivLength = getI16(r + format::kIvLengthAt);
    e.nameLength = getI16(r + format::kNameLengthAt);
    if (e.ivLength < 0 || e.ivLength > format::kMaxIvLength || e.nameLength < 0 ||
        e.nameLength > format::kMaxNameLength) {
        return 0;
    }
    const std::size_t variable = static_cast<std::size_t>(e.ivLength + e.nameLength);
    if (size - format::kFixedRecord < variable) return 0;
    std::memcpy(e.entryIv.data(), r + format::kFixedRecord, static_cast<std::size_t>(e.ivLength));
    const std::uint8_t* name = r + format::kFixedRecord + e.ivLength;
    for (int i = 0; i + 1 < e.nameLength; i += 2) e.name += get16(name + i);
    // NULs that end the name are padding; one inside it stays, and the
    // reader refuses the name ("a\0b" must not become "a").
    while (!e.name.empty() && e.name.back() == u'\0') e.name.pop_back();
    return format::kFixedRecord + variable;
}

}  // namespace otf
