// The bytes the writer produces, checked by the independent parser of
// tests/support/raw_format (otf filters only), never by reading them back with Archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <vallix/build_settings.h>
#include "archive/file_path.h"
#include "platform/text.h"
#include "tests/support/raw_format.h"

using namespace otf::test;

namespace {

std::u16string utf16(const RawRecord& r) { return r.name(); }

Bytes nameBytes(const std::u16string& name) {
    Bytes out;
    for (char16_t c : name) put16(out, c);
    out.push_back(0);
    return out;
}

TEST(Format, OneEmptyFile) {
    TempDir dir;
    writeBytes(dir / u"abc", {});
    const Bytes archive = writeArchive({dir / u"abc"});
    const RawArchive raw = parseRaw(archive);

    EXPECT_EQ(raw.keyBlockLength, 32);
    EXPECT_EQ(raw.keyBlockOffset, static_cast<std::int32_t>(archive.size()) - 38);
    EXPECT_EQ(raw.indexOffset, 0);  // no data units
    EXPECT_EQ(raw.ivLength, 16);
    EXPECT_EQ(raw.keyPlain.size(), 26u);
    EXPECT_EQ(raw.indexIv.size(), 16u);
    for (auto b : raw.indexIv) {
        EXPECT_GE(b, 1);
        EXPECT_LE(b, 127);
    }
    EXPECT_EQ(std::string(raw.verifierPlain.begin(), raw.verifierPlain.end()),
              std::string(otf::settings::verifierText, 6));

    ASSERT_EQ(raw.records.size(), 1u);
    const RawRecord& r = raw.records[0];
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.parentId, 0);
    EXPECT_EQ(r.attributes, 0);
    EXPECT_EQ(r.dataOffset, 0);
    EXPECT_EQ(r.dataSize, 0);
    EXPECT_EQ(r.sourceSize, 0);
    EXPECT_EQ(r.compressionType, 1);
    EXPECT_EQ(r.cipherType, 1);
    EXPECT_EQ(r.keyBits, 256);
    EXPECT_EQ(r.version[0], 0x30);
    EXPECT_EQ(r.version[1], 0x30);
    EXPECT_EQ(r.ivLength, 16);
    EXPECT_EQ(r.nameLength, 7);  // 3 characters
    EXPECT_EQ(r.recordLength, 38 + 16 + 7);
    EXPECT_EQ(r.nameBytes, nameBytes(u"abc"));
    EXPECT_EQ(r.modifiedTime,
              static_cast<std::int32_t>(otf::FilePath(dir / u"abc").modifiedTime()));
    // The index is the verifier plus one table unit.
    ASSERT_EQ(raw.tableUnitLengths.size(), 1u);
    EXPECT_EQ(raw.indexLength, 16 + 4 + raw.tableUnitLengths[0]);
}

TEST(Format, UnitsAtThePieceBoundary) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {1, {1}}, {32767, {32767}}, {32768, {32767, 1}}, {70000, {32767, 32767, 4466}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        const Bytes content = randomBytes(c.size, static_cast<std::uint32_t>(c.size));
        writeBytes(dir / u"f", content);
        const Bytes archive = writeArchive({dir / u"f"});
        const RawArchive raw = parseRaw(archive);
        ASSERT_EQ(raw.records.size(), 1u);
        const RawRecord& r = raw.records[0];
        EXPECT_EQ(r.dataOffset, 0);
        EXPECT_EQ(r.sourceSize, static_cast<std::int32_t>(c.size));
        const RawUnits units = readUnits(archive, r);
        ASSERT_EQ(units.plain.size(), c.pieces.size());
        std::int64_t stored = 0;
        Bytes joined;
        for (std::size_t i = 0; i < units.plain.size(); ++i) {
            EXPECT_EQ(units.plain[i].size(), c.pieces[i]);
            EXPECT_EQ(units.lengths[i] % 16, 0);
            ASSERT_GE(units.zlib[i].size(), 2u);
            EXPECT_EQ(units.zlib[i][0], 0x78);  // level 6 zlib header
            EXPECT_EQ(units.zlib[i][1], 0x9C);
            stored += 4 + units.lengths[i];
            joined.insert(joined.end(), units.plain[i].begin(), units.plain[i].end());
        }
        EXPECT_EQ(r.dataSize, stored);
        EXPECT_EQ(raw.indexOffset, stored);  // the data area ends where the index starts
        EXPECT_EQ(joined, content);
    }
}

TEST(Format, FolderWalkOrderAndRecords) {
    TempDir dir;
    makeFolder(dir / u"F");
    writeBytes(dir / u"F/a", textBytes(100, 1));
    writeBytes(dir / u"F/b", textBytes(200, 2));
    writeBytes(dir / u"top", textBytes(10, 3));
    const auto listed = *otf::FilePath(dir / u"F").childNames();
    const Bytes archive = writeArchive({dir / u"F", dir / u"top"});
    const RawArchive raw = parseRaw(archive);

    ASSERT_EQ(raw.records.size(), 4u);
    const RawRecord& folder = raw.records[0];
    EXPECT_EQ(utf16(folder), u"F");
    EXPECT_EQ(folder.id, 1);
    EXPECT_EQ(folder.parentId, 0);
    EXPECT_EQ(folder.attributes, 0x20);
    EXPECT_EQ(folder.dataOffset, 0);
    EXPECT_EQ(folder.dataSize, -folder.dataOffset);
    EXPECT_EQ(folder.ivLength, 0);
    EXPECT_EQ(folder.compressionType, 0);
    EXPECT_EQ(folder.cipherType, 0);
    EXPECT_EQ(folder.keyBits, 0);
    EXPECT_EQ(folder.sourceSize, 0);
    EXPECT_EQ(folder.recordLength, 38 + 0 + 3);
    // Children come in the reverse of the listing order (last pushed, first taken).
    EXPECT_EQ(utf16(raw.records[1]), listed[1]);
    EXPECT_EQ(utf16(raw.records[2]), listed[0]);
    std::int32_t expectedOffset = 0;
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(raw.records[i].id, i + 1);
        EXPECT_EQ(raw.records[i].parentId, 1);
        EXPECT_EQ(raw.records[i].dataOffset, expectedOffset);  // no gaps
        expectedOffset += raw.records[i].dataSize;
    }
    const RawRecord& top = raw.records[3];
    EXPECT_EQ(utf16(top), u"top");
    EXPECT_EQ(top.id, 4);
    EXPECT_EQ(top.parentId, 0);
    EXPECT_EQ(top.dataOffset, expectedOffset);
    EXPECT_EQ(raw.indexOffset, expectedOffset + top.dataSize);

    // A folder recorded after data takes the data area's end as its offset.
    TempDir second;
    writeBytes(second / u"first", textBytes(5000, 4));
    makeFolder(second / u"later");
    const RawArchive raw2 = parseRaw(writeArchive({second / u"first", second / u"later"}));
    ASSERT_EQ(raw2.records.size(), 2u);
    EXPECT_EQ(raw2.records[1].dataOffset, raw2.records[0].dataSize);
    EXPECT_EQ(raw2.records[1].dataSize, -raw2.records[1].dataOffset);
}

TEST(Format, LargeTableSpansSeveralChainedUnits) {
    TempDir dir;
    makeFolder(dir / u"many");
    std::set<std::u16string> names;
    for (int i = 0; i < 150; ++i) {
        std::u16string name = u"file-" + otf::fromUtf8(std::to_string(i)) + u"-";
        name.append(120 - name.size(), u'é');  // 120 units: records of 38 + 16 + 241 bytes
        names.insert(name);
        writeBytes(dir / (u"many/" + name), {static_cast<std::uint8_t>(i)});
    }
    const RawArchive raw = parseRaw(writeArchive({dir / u"many"}));
    ASSERT_EQ(raw.records.size(), 151u);
    // 150 x 295 + 45 bytes of records: two pieces of 32767 bytes and the rest.
    const std::size_t tableSize = 150 * 295 + 38 + 9;
    EXPECT_EQ(raw.table.size(), tableSize);
    ASSERT_EQ(raw.tablePlainLengths.size(), 2u);
    EXPECT_EQ(raw.tablePlainLengths[0], 32767);
    EXPECT_EQ(raw.tablePlainLengths[1], static_cast<std::int32_t>(tableSize - 32767));
    std::set<std::u16string> stored;
    for (std::size_t i = 1; i < raw.records.size(); ++i) {
        EXPECT_EQ(raw.records[i].recordLength, 295);
        stored.insert(raw.records[i].name());
    }
    EXPECT_EQ(stored, names);
}

TEST(Format, FreshIvsForEveryArchive) {
    TempDir dir;
    writeBytes(dir / u"same", textBytes(1000, 9));
    const Bytes first = writeArchive({dir / u"same"});
    const Bytes second = writeArchive({dir / u"same"});
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    const RawArchive a = parseRaw(first), b = parseRaw(second);
    EXPECT_NE(a.indexIv, b.indexIv);
    EXPECT_NE(a.records[0].iv, b.records[0].iv);
}

TEST(Format, NothingAddedLeavesTheOutputEmpty) {
    bool closed = false;
    EXPECT_TRUE(writeArchive({}, kPassword, &closed).empty());
    EXPECT_TRUE(closed);
}

}  // namespace
