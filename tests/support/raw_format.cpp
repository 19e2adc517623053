/*
 * Builds and takes apart archives byte by byte, using the filter streams for encryption and
 * compression. An archive is a data area, an index, a key block and a 6-byte trailer. buildRaw
 * writes them in that order, while parseRaw starts at the trailer and follows offsets back to the
 * key block, then the index and its records. File contents are handled apart from this:
 * appendUnits makes the length-prefixed units of one entry, and readUnits decrypts and inflates
 * them using the entry's record. Numbers are little-endian throughout.
 */
#include "tests/support/raw_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <vallix/build_settings.h>
#include "fuzz/crafted_payload.h"
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "otf/process_stream.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace otf::test {

// Low byte first: 0x1234 is stored as 34 12.
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads through at(), so an offset past the end throws std::out_of_range instead of reading stray
// memory.
std::uint16_t get16(const Bytes& in, std::size_t at) {
    return static_cast<std::uint16_t>(in.at(at) | (in.at(at + 1) << 8));
}

std::uint32_t get32(const Bytes& in, std::size_t at) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(in.at(at)) |
           (static_cast<std::uint32_t>(in.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(in.at(at + 2)) << 16) |
           (static_cast<std::uint32_t>(in.at(at + 3)) << 24);
}

namespace {

// The key block uses this password in both directions, whatever password the archive itself has.
// The length is given explicitly, so exactly six units are taken.
std::u16string formatPassword() { return std::u16string(settings::formatPassword, 6); }

// The stream owns a copy of the slice, so it does not depend on `bytes` staying alive.
std::istringstream streamOf(const Bytes& bytes, std::size_t from, std::size_t size) {
    return std::istringstream(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(from + size)),
                              std::ios::binary);
}

}  // namespace

std::u16string RawRecord::name() const {
    std::u16string text;
    // Takes two bytes per unit, low byte first. makeRecord ends a name with a single zero byte, so
    // the size is odd and the last byte is never paired: "ab" is stored as 61 00 62 00 00, and the
    // loop stops after the units at 0 and 2.
    for (std::size_t i = 0; i + 1 < nameBytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(nameBytes[i] | (nameBytes[i + 1] << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// The checks are EXPECTs followed by a plain return, since ASSERT cannot be used in a function
// that returns a value. After a failure the caller gets the fields filled in so far.
RawArchive parseRaw(const Bytes& archive, const std::u16string& password) {
    RawArchive raw;
    EXPECT_GE(archive.size(), 6u);
    if (archive.size() < 6) return raw;
    // The trailer is the key block's offset in 4 bytes, then its length in 2.
    raw.keyBlockOffset = static_cast<std::int32_t>(get32(archive, archive.size() - 6));
    raw.keyBlockLength = static_cast<std::int16_t>(get16(archive, archive.size() - 2));

    {
        // The key block opens with the format's password, so the index position and IV are known
        // before the caller's password is used.
        auto in = streamOf(archive, static_cast<std::size_t>(raw.keyBlockOffset),
                           static_cast<std::size_t>(raw.keyBlockLength));
        ProcessInputStream source(&in);
        EncryptInputStream ecb(&source, formatPassword(), 1, 2, 1);
        Bytes buffer(65536);
        std::uint8_t* plain = nullptr;
        const auto n = ecb.process(buffer.data(), raw.keyBlockLength, plain);
        EXPECT_GE(n, 10);
        // Ten bytes are the fixed part: index offset (4), index length (4) and IV length (2). The
        // IV follows them.
        if (n < 10) return raw;
        raw.keyPlain.assign(plain, plain + n);
    }
    raw.indexOffset = static_cast<std::int32_t>(get32(raw.keyPlain, 0));
    raw.indexLength = static_cast<std::int32_t>(get32(raw.keyPlain, 4));
    raw.ivLength = static_cast<std::int16_t>(get16(raw.keyPlain, 8));
    raw.indexIv.assign(raw.keyPlain.begin() + 10, raw.keyPlain.begin() + 10 + raw.ivLength);

    // Nothing may lie between the index and the key block: an index at 100 of length 60 requires
    // the key block at 160.
    const std::size_t indexEnd = static_cast<std::size_t>(raw.indexOffset + raw.indexLength);
    EXPECT_EQ(indexEnd, static_cast<std::size_t>(raw.keyBlockOffset));
    // Declared outside the two blocks below because both read from it: the table reader continues
    // where the verifier reader stopped.
    auto in = streamOf(archive, static_cast<std::size_t>(raw.indexOffset),
                       static_cast<std::size_t>(raw.indexLength));
    {
        ProcessInputStream source(&in);
        // The verifier is a single 16-byte block with no length prefix, unlike the table units
        // after it.
        EncryptInputStream cbc(&source, password, raw.indexIv.data(), 1, 2, 2);
        std::uint8_t buffer[16];
        std::uint8_t* plain = nullptr;
        const auto n = cbc.process(buffer, 16, plain);
        if (n > 0) raw.verifierPlain.assign(plain, plain + n);
    }
    {
        ProcessInputStream source(&in);
        // A new cipher object starts again from the same IV, as buildRaw does when it writes the
        // table. It then serves all the table units in order.
        EncryptInputStream cbc(&source, password, raw.indexIv.data(), 1, 2, 2);
        // Counts the verifier block already read, because indexLength covers it too.
        std::size_t consumed = 16;
        Bytes buffer(65536);
        while (consumed < static_cast<std::size_t>(raw.indexLength)) {
            char prefix[4];
            in.read(prefix, 4);
            EXPECT_EQ(in.gcount(), 4);
            if (in.gcount() != 4) return raw;
            const Bytes p(prefix, prefix + 4);
            const auto length = static_cast<std::int32_t>(get32(p, 0));
            std::uint8_t* plain = nullptr;
            const auto n = cbc.process(buffer.data(), length, plain);
            EXPECT_GT(n, 0);
            if (n <= 0) return raw;
            raw.tableUnitLengths.push_back(length);
            raw.tablePlainLengths.push_back(n);
            raw.table.insert(raw.table.end(), plain, plain + n);
            // Each unit takes its 4-byte prefix plus its ciphertext. With units of 32 and 48
            // bytes, consumed goes 16, 52, 104, and indexLength must then be 104.
            consumed += 4 + static_cast<std::size_t>(length);
        }
        EXPECT_EQ(consumed, static_cast<std::size_t>(raw.indexLength));
    }
    // Records are split only after all the units are joined, since a unit may end in the middle of
    // a record.
    std::size_t at = 0;
    while (at < raw.table.size()) {
        RawRecord r;
        const Bytes& t = raw.table;
        // The fixed part of a record is 38 bytes, at the offsets below; the IV and then the name
        // follow. serializeRecord writes the same order, so a layout change has to be made in
        // both.
        r.recordLength = static_cast<std::int16_t>(get16(t, at));
        r.id = static_cast<std::int32_t>(get32(t, at + 2));
        r.parentId = static_cast<std::int32_t>(get32(t, at + 6));
        r.attributes = get16(t, at + 10);
        r.dataOffset = static_cast<std::int32_t>(get32(t, at + 12));
        r.dataSize = static_cast<std::int32_t>(get32(t, at + 16));
        r.modifiedTime = static_cast<std::int32_t>(get32(t, at + 20));
        r.sourceSize = static_cast<std::int32_t>(get32(t, at + 24));
        r.compressionType = t.at(at + 28);
        r.cipherType = t.at(at + 29);
        r.keyBits = static_cast<std::int16_t>(get16(t, at + 30));
        r.version[0] = t.at(at + 32);
        r.version[1] = t.at(at + 33);
        r.ivLength = static_cast<std::int16_t>(get16(t, at + 34));
        r.nameLength = static_cast<std::int16_t>(get16(t, at + 36));
        const std::size_t ivAt = at + 38;
        const std::size_t nameAt = ivAt + static_cast<std::size_t>(r.ivLength);
        // The next record is found from the IV and name lengths. recordLength is only stored, so a
        // wrong value there does not disturb the parsing. A file with a 16-byte IV and an 11-byte
        // name ends at 38 + 16 + 11 = 65.
        const std::size_t end = nameAt + static_cast<std::size_t>(r.nameLength);
        EXPECT_LE(end, t.size());
        if (end > t.size()) return raw;
        r.iv.assign(t.begin() + static_cast<std::ptrdiff_t>(ivAt),
                    t.begin() + static_cast<std::ptrdiff_t>(nameAt));
        r.nameBytes.assign(t.begin() + static_cast<std::ptrdiff_t>(nameAt),
                           t.begin() + static_cast<std::ptrdiff_t>(end));
        raw.records.push_back(std::move(r));
        at = end;
    }
    return raw;
}

RawUnits readUnits(const Bytes& archive, const RawRecord& record, const std::u16string& password) {
    RawUnits units;
    // Entries without data, such as folders, give empty lists and no failure.
    if (record.dataSize <= 0) return units;
    auto in = streamOf(archive, static_cast<std::size_t>(record.dataOffset),
                       static_cast<std::size_t>(record.dataSize));
    ProcessInputStream source(&in);
    // One cipher object decrypts the entry's units in order, starting from the IV in its record;
    // appendUnits likewise uses one object for all of them.
    EncryptInputStream cbc(&source, password, record.iv.data(), 1, 2, 2);
    std::size_t consumed = 0;
    Bytes buffer(65536);
    while (consumed < static_cast<std::size_t>(record.dataSize)) {
        char prefix[4];
        in.read(prefix, 4);
        if (in.gcount() != 4) {
            // Marks the test as failed but still returns the units read before this one.
            ADD_FAILURE() << "unit length missing";
            return units;
        }
        const auto length = static_cast<std::int32_t>(get32(Bytes(prefix, prefix + 4), 0));
        std::uint8_t* plain = nullptr;
        const auto n = cbc.process(buffer.data(), length, plain);
        if (n <= 0) {
            ADD_FAILURE() << "unit does not decrypt";
            return units;
        }
        units.lengths.push_back(length);
        units.zlib.emplace_back(plain, plain + n);
        consumed += 4 + static_cast<std::size_t>(length);
    }
    // Inflate each unit on its own: every unit is one complete zlib stream.
    for (const Bytes& z : units.zlib) {
        CompressZlib zlib;
        // Works on a copy, so units.zlib keeps the decrypted bytes whatever happens to the input
        // buffer.
        Bytes copy = z;
        std::uint8_t* plain = nullptr;
        const auto n = zlib.decompress(copy.data(), static_cast<std::int32_t>(copy.size()), plain);
        // A negative result becomes an empty piece, which keeps plain[i] matched with zlib[i].
        units.plain.emplace_back(plain, plain + std::max(n, 0));
    }
    return units;
}

// Writes the fields as they stand and computes no lengths. After changing the IV or name of a
// record, update ivLength, nameLength and recordLength as well, unless the mismatch is wanted.
Bytes serializeRecord(const RawRecord& r) {
    Bytes out;
    put16(out, static_cast<std::uint16_t>(r.recordLength));
    put32(out, static_cast<std::uint32_t>(r.id));
    put32(out, static_cast<std::uint32_t>(r.parentId));
    put16(out, r.attributes);
    put32(out, static_cast<std::uint32_t>(r.dataOffset));
    put32(out, static_cast<std::uint32_t>(r.dataSize));
    put32(out, static_cast<std::uint32_t>(r.modifiedTime));
    put32(out, static_cast<std::uint32_t>(r.sourceSize));
    out.push_back(r.compressionType);
    out.push_back(r.cipherType);
    put16(out, static_cast<std::uint16_t>(r.keyBits));
    out.push_back(r.version[0]);
    out.push_back(r.version[1]);
    put16(out, static_cast<std::uint16_t>(r.ivLength));
    put16(out, static_cast<std::uint16_t>(r.nameLength));
    out.insert(out.end(), r.iv.begin(), r.iv.end());
    out.insert(out.end(), r.nameBytes.begin(), r.nameBytes.end());
    return out;
}

// Leaves dataOffset, dataSize and sourceSize at zero; the caller sets them once the data is
// placed. Folders also keep a zero IV length and no IV bytes.
RawRecord makeRecord(std::int32_t id, std::int32_t parentId, const std::u16string& name,
                     bool folder) {
    RawRecord r;
    r.id = id;
    r.parentId = parentId;
    r.attributes = folder ? 0x20 : 0;
    r.modifiedTime = 1600000000;
    r.version[0] = r.version[1] = 0x30;
    if (!folder) {
        r.compressionType = r.cipherType = 1;
        r.keyBits = 256;
        r.ivLength = 16;
        r.iv.assign(16, 0x41);
    }
    for (char16_t c : name) put16(r.nameBytes, c);
    r.nameBytes.push_back(0);
    r.nameLength = static_cast<std::int16_t>(r.nameBytes.size());
    // For the name "a" the bytes are 61 00 00, so nameLength is 3 and recordLength is 38 + 16 + 3
    // = 57 for a file, or 41 for a folder.
    r.recordLength = static_cast<std::int16_t>(38 + r.ivLength + r.nameLength);
    return r;
}

void appendUnits(Bytes& out, const Bytes& content, const std::uint8_t* iv,
                 const std::u16string& password) {
    std::istringstream in(std::string(content.begin(), content.end()), std::ios::binary);
    ProcessInputStream source(&in);
    CompressInputStream deflate(&source, 6, 1);
    // Data is pulled through the chain: the cipher asks the compressor, which reads the content.
    // Compression therefore comes before encryption, and readUnits undoes them in the opposite
    // order.
    EncryptInputStream cbc(&deflate, password, iv, 1, 1, 2);
    Bytes buffer(32768);
    std::uint8_t* unit = nullptr;
    std::int32_t n;
    while ((n = cbc.process(buffer.data(), 32767, unit)) > 0) {
        // The prefix holds the ciphertext length only, without its own four bytes.
        put32(out, static_cast<std::uint32_t>(n));
        out.insert(out.end(), unit, unit + n);
    }
}

std::optional<Bytes> withRepeatedPayloadTail(const AnyPath& program) {
    const fs::path& path = program;
    const ResourceModule built = ResourceModule::file(fromNativePath(path));
    std::uint64_t at = 0, size = 0;
    for (const ResourceInfo& info : built.list()) {
        if (info.name == ResourceKey(u"0")) {
            at = static_cast<std::uint64_t>(info.at);
            size = info.size;
        }
    }
    // Also covers a missing chunk "0", as size then is still zero.
    if (size <= 64) return std::nullopt;
    std::vector<vxfuzz::Chunk> chunks{{"0", at, size}};
    // The six extra chunks all point at the same bytes. With at 1000 and size 500, each starts at
    // 1436, and the seven listed sizes add up to 884.
    for (int i = 1; i < 7; ++i) chunks.push_back({std::to_string(i), at + size - 64, 64});
    return vxfuzz::withAppendedTable(readBytes(path), chunks, at);
}

Bytes buildDriveRootArchive(const std::u16string& fileName) {
    Bytes data;
    RawRecord root = makeRecord(1, 0, u"", true);
    RawRecord inside = makeRecord(2, 1, fileName, false);
    appendUnits(data, {'i', 'n'}, inside.iv.data());
    // dataSize counts the stored units with their prefixes, while sourceSize is the 2 bytes of
    // "in". dataOffset stays zero because this entry's data opens the archive.
    inside.dataSize = static_cast<std::int32_t>(data.size());
    inside.sourceSize = 2;
    Bytes table = serializeRecord(root);
    const Bytes second = serializeRecord(inside);
    table.insert(table.end(), second.begin(), second.end());
    return buildRaw(data, table);
}

// The data area is placed at offset 0, so offsets within it serve unchanged as the records'
// dataOffset values.
Bytes buildRaw(const Bytes& dataArea, const Bytes& table, const std::u16string& password,
               const BuildOptions& options) {
    Bytes out = dataArea;
    const auto indexOffset = static_cast<std::uint32_t>(out.size());
    std::uint8_t iv[16];
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<std::uint8_t>(0x11 + i);
    {
        std::istringstream in(std::string(settings::verifierText, 6), std::ios::binary);
        ProcessInputStream source(&in);
        EncryptInputStream cbc(&source, password, iv, 1, 1, 2);
        std::uint8_t buffer[64];
        std::uint8_t* block = nullptr;
        const auto n = cbc.process(buffer, 64, block);
        // Written without a length prefix, as parseRaw expects.
        out.insert(out.end(), block, block + n);
    }
    {
        std::istringstream in(std::string(table.begin(), table.end()), std::ios::binary);
        ProcessInputStream source(&in);
        EncryptInputStream cbc(&source, password, iv, 1, 1, 2);
        Bytes buffer(static_cast<std::size_t>(options.piece));
        std::uint8_t* unit = nullptr;
        std::int32_t n;
        // Cuts the table every `piece` bytes without regard to record borders.
        while ((n = cbc.process(buffer.data(), options.piece, unit)) > 0) {
            put32(out, static_cast<std::uint32_t>(n));
            out.insert(out.end(), unit, unit + n);
        }
    }
    const auto keyOffset = static_cast<std::uint32_t>(out.size());
    Bytes keyPlain;
    put32(keyPlain, indexOffset);
    // The normal length runs from the verifier to the key block. An override changes only the
    // stored number, not the bytes written.
    put32(keyPlain, options.indexLengthOverride
                        ? static_cast<std::uint32_t>(*options.indexLengthOverride)
                        : keyOffset - indexOffset);
    put16(keyPlain, 16);
    keyPlain.insert(keyPlain.end(), iv, iv + 16);
    // Replaces the whole plaintext, so indexLengthOverride has no effect when both are given.
    if (options.keyPlainOverride) keyPlain = *options.keyPlainOverride;
    {
        std::ostringstream sink(std::ios::binary);
        ProcessOutputStream end(&sink);
        EncryptOutputStream ecb(&end, formatPassword(), 1, 1);
        std::uint8_t* unused = nullptr;
        // The encrypted bytes arrive in `sink`, so the output pointer is not needed.
        ecb.process(keyPlain.data(), static_cast<std::int32_t>(keyPlain.size()), unused);
        const std::string block = sink.str();
        out.insert(out.end(), block.begin(), block.end());
    }
    put32(out, keyOffset);
    // The 4 removes the offset just appended. With a 32-byte block at 200, the size is now 236,
    // and 236 - 200 - 4 = 32.
    put16(out, static_cast<std::uint16_t>(out.size() - keyOffset - 4));
    return out;
}

}  // namespace otf::test
