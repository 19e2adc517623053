// Damaged and crafted archives: every case fails cleanly (run these under the
// sanitizer build too) with the outcome it is listed with.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "platform/text.h"
#include "tests/support/raw_format.h"

using namespace otf::test;

namespace {

// A small archive: folder D with two files and a top-level file.
struct Sample {
    Bytes archive;
    RawArchive raw;
    std::map<std::u16string, Bytes> contents;  // by entry path
};

// Built once, on the first call, by the real writer and then shared by the tests, so a test that
// changes bytes works on its own copy.
const Sample& sample() {
    static const Sample s = [] {
        Sample out;
        TempDir dir;
        makeFolder(dir / u"D");
        out.contents[u"D\\a"] = textBytes(200, 1);
        out.contents[u"D\\b"] = randomBytes(600, 2);
        out.contents[u"top"] = textBytes(50, 3);
        writeBytes(dir / u"D/a", out.contents[u"D\\a"]);
        writeBytes(dir / u"D/b", out.contents[u"D\\b"]);
        writeBytes(dir / u"top", out.contents[u"top"]);
        out.archive = writeArchive({dir / u"D", dir / u"top"});
        out.raw = parseRaw(out.archive);
        return out;
    }();
    return s;
}

// Every extraction either fails or gives the entry's original bytes. A
// damaged table can also turn a record into one of a file without data,
// which restores as an empty file.
void expectNoWrongData(const std::vector<Restored>& restored, std::size_t at, bool allowEmpty) {
    for (const auto& r : restored) {
        // Folders are not in `contents`, nor is an entry whose path the damage changed. There is
        // nothing to compare them with, so they are passed over.
        const auto found = sample().contents.find(r.path);
        if (!r.extracted || found == sample().contents.end()) continue;
        if (allowEmpty && r.data.empty()) continue;
        EXPECT_EQ(r.data, found->second) << otf::toUtf8(r.path) << " change at " << at;
    }
}

// Tries each proper prefix, from 0 bytes to one byte short. The whole archive has to open first,
// or the failures would prove nothing about the cut.
TEST(Damage, EveryTruncationFailsToOpen) {
    const Bytes& full = sample().archive;
    ASSERT_TRUE(readAll(full).has_value());
    for (std::size_t size = 0; size < full.size(); ++size) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(readAll(cut).has_value()) << size;
    }
}

TEST(Damage, SingleByteChangesThroughout) {
    const Sample& s = sample();
    const std::size_t dataEnd = static_cast<std::size_t>(s.raw.indexOffset);
    std::size_t failedEntries = 0;
    for (std::size_t at = 0; at < s.archive.size(); ++at) {
        // 0x01 flips one bit and 0xFF flips all eight, so each byte is tried with a slight change
        // and with a complete one.
        for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
            Bytes changed = s.archive;
            changed[at] ^= mask;
            const auto restored = readAll(changed);
            if (at < dataEnd) {
                // The index is intact: it opens, and the damaged entry fails
                // (or, for a change in unchecked padding, still gives its bytes).
                ASSERT_TRUE(restored.has_value()) << at;
                // D, D\a, D\b and top: damage in the data area must not change the list of
                // entries.
                ASSERT_EQ(restored->size(), 4u);
                expectNoWrongData(*restored, at, false);
                // Adds up over all runs; the check after the loop compares the sum with the size
                // of the data area.
                for (const auto& r : *restored) failedEntries += r.extracted ? 0 : 1;
            } else if (at >= s.archive.size() - 6 - 32 || at < dataEnd + 16) {
                // Trailer, key block and verifier.
                EXPECT_FALSE(restored.has_value()) << at;
            } else if (restored) {
                // Inside the table a change can survive in padding; whatever
                // opens must still never yield another entry's bytes as its own.
                expectNoWrongData(*restored, at, true);
            }
        }
    }
    // Each data byte is changed twice, so there are 2 * dataEnd runs here and the bound asks for
    // more than one failure per two runs.
    EXPECT_GT(failedEntries, dataEnd);  // nearly every change in the data area is caught
}

// ---- crafted archives ----

struct Crafted {
    const char* what;
    Bytes archive;
    bool opens;
    bool extracts;  // when it opens: does every file entry extract?
};

// Joins the records in the order given, with no sorting or checking, so a case can put them in an
// order a reader must refuse.
Bytes tableOf(const std::vector<RawRecord>& records) {
    Bytes table;
    for (const auto& r : records) {
        const Bytes b = serializeRecord(r);
        table.insert(table.end(), b.begin(), b.end());
    }
    return table;
}

// A one-file archive built by hand: content "hello" at offset 0.
struct OneFile {
    Bytes data;
    RawRecord record;
    OneFile() {
        // Id 1 with parent 0, which stands for the top level.
        record = makeRecord(1, 0, u"f", false);
        // The units are made with the record's own IV; a case that changes the IV later leaves
        // these bytes as they are.
        appendUnits(data, {'h', 'e', 'l', 'l', 'o'}, record.iv.data());
        // dataSize counts the stored bytes, length field included, while sourceSize counts the 5
        // bytes of content.
        record.dataSize = static_cast<std::int32_t>(data.size());
        record.sourceSize = 5;
    }
    // The data area stays the same whatever records are passed, so a case differs from the
    // reference only in its table or its options.
    Bytes build(const std::vector<RawRecord>& records, const BuildOptions& options = {}) const {
        return buildRaw(data, tableOf(records), kPassword, options);
    }
    Bytes build() const { return build({record}); }
};

// Each case departs from an archive that works. A fault in the index must stop it from opening;
// one that shows up only in an entry's data lets it open and fails the extraction. The unchanged
// reference comes first, to show that the hand-built form itself is good.
std::vector<Crafted> craftedCases() {
    std::vector<Crafted> cases;
    const OneFile one;
    cases.push_back({"hand-built reference", one.build(), true, true});

    auto with = [&](const char* what, auto change, bool opens, bool extracts) {
        // Changes a copy, so no case carries over into the next.
        RawRecord r = one.record;
        change(r);
        cases.push_back({what, one.build({r}), opens, extracts});
    };
    // The iv array grows with its length, so the record does not run short of bytes; the length
    // itself is what must be refused.
    with(
        "ivLength 257",
        [](RawRecord& r) {
            r.ivLength = 257;
            r.iv.assign(257, 1);
        },
        false, false);
    with(
        "ivLength negative", [](RawRecord& r) { r.ivLength = -1; }, false, false);
    with(
        "nameLength 257",
        [](RawRecord& r) {
            r.nameLength = 257;
            r.nameBytes.assign(257, 'a');
        },
        false, false);
    // Only the length is raised. The name bytes stay as short as they were, and no other record
    // follows to supply 200 bytes.
    with(
        "name past the table end", [](RawRecord& r) { r.nameLength = 200; }, false, false);
    // 0 already means the top level as a parent, so it cannot be an entry's own id.
    with(
        "id 0", [](RawRecord& r) { r.id = 0; }, false, false);
    // The one record ends up with id 3 and parent 2, and there is no record 2.
    with(
        "parent names no entry",
        [](RawRecord& r) {
            r.parentId = 0;
            r.id = 3;
            r.parentId = 2;
        },
        false, false);
    // Following parents to build the path would never reach the top.
    with(
        "parent is itself", [](RawRecord& r) { r.parentId = 1; }, false, false);
    // Restored as it stands, this name would lead out of the destination folder.
    with(
        "name ..", [](RawRecord& r) { r = makeRecord(1, 0, u"..", false); }, false, false);
    // Both separators are refused on either system, since each would turn one name into a path of
    // two parts.
    with(
        "name with /", [](RawRecord& r) { r = makeRecord(1, 0, u"a/b", false); }, false, false);
    with(
        "name with \\", [](RawRecord& r) { r = makeRecord(1, 0, u"a\\b", false); }, false, false);
#ifdef _WIN32
    // On Windows a colon marks a drive or a stream and cannot be part of a plain name.
    with(
        "name with : (Windows)", [](RawRecord& r) { r = makeRecord(1, 0, u"C:x", true); }, false,
        false);
    // Windows drops dots and spaces at the end of a name, which would leave nothing of this one.
    with(
        "name of dots and spaces (Windows)",
        [](RawRecord& r) { r = makeRecord(1, 0, u". .", true); }, false, false);
#else
    // The entry is a folder, so there is no file that could fail and `extracts` holds by itself.
    with(
        "name with : (fine here)", [](RawRecord& r) { r = makeRecord(1, 0, u"C:x", true); }, true,
        true);
#endif
    with(
        "name . at the top", [](RawRecord& r) { r = makeRecord(1, 0, u".", true); }, false, false);
    with(
        "empty name at the top (a drive root)",
        [](RawRecord& r) { r = makeRecord(1, 0, u"", true); }, true, true);
    // dataOffset is 0 here, so dataSize becomes 0. That is a valid range and the archive opens,
    // but the 5 promised bytes are not there.
    with(
        "data promised, no unit",
        [](RawRecord& r) {
            r.dataSize = -r.dataOffset;
            r.sourceSize = 5;
        },
        true, false);
    // The types matter when the data is read, not when the index is, so this case and the next
    // open and then fail to extract.
    with(
        "unknown compression type", [](RawRecord& r) { r.compressionType = 7; }, true, false);
    with(
        "unknown cipher type", [](RawRecord& r) { r.cipherType = 0; }, true, false);
    with(
        "dataSize past the file", [](RawRecord& r) { r.dataSize += 1000; }, false, false);
    // The range still lies inside the data area, so the archive opens; the unit's stored length
    // then goes past the end of the range.
    with(
        "dataSize cuts the unit", [](RawRecord& r) { r.dataSize -= 16; }, true, false);
    // Two bytes over the end of the data area are enough: the range is checked on opening, before
    // any unit is read.
    with(
        "dataSize reaches into the index", [](RawRecord& r) { r.dataSize += 2; }, false, false);
    with(
        "dataOffset negative", [](RawRecord& r) { r.dataOffset = -4; }, false, false);
    with(
        "dataOffset past the file", [](RawRecord& r) { r.dataOffset = 0x7FFFFF00; }, false, false);
    // The table is sound, so the mismatch with the data shows only when the entry is extracted.
    with(
        "wrong entry IV", [](RawRecord& r) { r.iv[0] ^= 1; }, true, false);
    with(
        "no IV",
        [](RawRecord& r) {
            r.ivLength = 0;
            r.iv.clear();
        },
        true, false);

    // Two records that name each other, and a child listed before its parent.
    {
        // Entry 1 has parent 2 and entry 2 has parent 1.
        RawRecord a = makeRecord(1, 2, u"a", true), b = makeRecord(2, 1, u"b", true);
        cases.push_back({"parent loop", one.build({a, b}), false, false});
        // There is no loop here, yet it is refused: a parent has to be listed before its children.
        // That rule also rules out loops, since some entry in a loop must name a later one.
        RawRecord child = makeRecord(1, 2, u"child", false), parent = makeRecord(2, 0, u"p", true);
        cases.push_back({"parent after child", one.build({child, parent}), false, false});
    }
    // Only a dropped drive root has an empty name; "." names nothing.
    for (const std::u16string name : {u"", u"."}) {
        RawRecord top = makeRecord(1, 0, u"top", true), child = makeRecord(2, 1, name, true);
        cases.push_back({"empty or . below the top", one.build({top, child}), false, false});
    }
    // A record that runs past the table's end, after a good one.
    {
        Bytes table = tableOf({one.record});
        // recordLength counts 38 bytes besides the IV and the name, so 20 bytes cannot be a whole
        // record.
        const Bytes partial = serializeRecord(makeRecord(2, 0, u"g", true));
        table.insert(table.end(), partial.begin(), partial.begin() + 20);
        cases.push_back({"partial record", buildRaw(one.data, table), false, false});
        // A table with no records is refused too, not opened as an archive with nothing in it.
        cases.push_back({"empty table", buildRaw(one.data, {}), false, false});
    }
    // Duplicate ids: the second record is dropped.
    {
        // Both records have id 1. The file comes first and is kept, so its content must still come
        // out.
        RawRecord dup = makeRecord(1, 0, u"dup", true);
        cases.push_back({"duplicate id", one.build({one.record, dup}), true, true});
    }
    // Unit lengths stored in the data area.
    for (std::int32_t length : {0, -16, 17, 65552, 0x7FFFFFF0}) {
        OneFile bad = one;
        // Written little-endian: 65552 is 0x00010010, stored as 10 00 01 00. Of the lengths tried,
        // 17 is the one that is no multiple of 16. The archive still opens, because unit lengths
        // are met only when the entry is extracted.
        bad.data[0] = static_cast<std::uint8_t>(length);
        bad.data[1] = static_cast<std::uint8_t>(length >> 8);
        bad.data[2] = static_cast<std::uint8_t>(length >> 16);
        bad.data[3] = static_cast<std::uint8_t>(length >> 24);
        cases.push_back({"bad unit length", bad.build(), true, false});
    }
    // Key block contents.
    auto key = [&](std::int32_t indexOffset, std::int32_t indexLength, std::int16_t ivLength,
                   std::size_t ivBytes) {
        // The plain key block: 4 + 4 + 2 bytes of fields and then the IV, 26 bytes with a 16-byte
        // one. The stated ivLength and the number of bytes really put in are separate, so the
        // first can claim more than there is.
        Bytes plain;
        put32(plain, static_cast<std::uint32_t>(indexOffset));
        put32(plain, static_cast<std::uint32_t>(indexLength));
        put16(plain, static_cast<std::uint16_t>(ivLength));
        for (std::size_t i = 0; i < ivBytes; ++i)
            plain.push_back(static_cast<std::uint8_t>(0x11 + i));
        BuildOptions options;
        options.keyPlainOverride = plain;
        return one.build({one.record}, options);
    };
    const auto dataSize = static_cast<std::int32_t>(one.data.size());
    // The layout is data, index, 32-byte key block, 6-byte trailer, so what remains after taking
    // off the other three is the index length.
    const auto goodIndex = static_cast<std::int32_t>(one.build().size()) - dataSize - 32 - 6;
    // Goes through the same override with correct values and must open, which ties the refusals
    // below to the one value each changes.
    cases.push_back({"key block as built", key(dataSize, goodIndex, 16, 16), true, true});
    cases.push_back({"ivLength 300 in key block", key(dataSize, goodIndex, 300, 16), false, false});
    // 100 bytes of IV are claimed where only 16 follow the fields.
    cases.push_back({"ivLength past key block", key(dataSize, goodIndex, 100, 16), false, false});
    // 16 bytes more than the index has, so its end falls inside the key block.
    cases.push_back({"index past key block", key(dataSize, goodIndex + 16, 16, 16), false, false});
    cases.push_back({"index offset negative", key(-1, goodIndex, 16, 16), false, false});
    // The verifier alone takes 16 bytes.
    cases.push_back({"index shorter than verifier", key(dataSize, 8, 16, 16), false, false});
    // The index ends 16 bytes early, so the last table unit is longer than what is left for it.
    cases.push_back(
        {"index cuts a table unit", key(dataSize, goodIndex - 16, 16, 16), false, false});
    {
        BuildOptions options;
        options.indexLengthOverride = 16;  // only the verifier
        cases.push_back({"index without table", one.build({one.record}, options), false, false});
    }
    // Trailer values.
    auto trailer = [&](std::int32_t offset, std::int16_t length) {
        // Rewrites just the last 6 bytes: a 4-byte offset and a 2-byte length, both little-endian.
        // The casts to unsigned make the shifts of negative values plain: -1 becomes FF FF FF FF.
        Bytes b = one.build();
        const std::size_t at = b.size() - 6;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset) >> (8 * i));
        b[at + 4] = static_cast<std::uint8_t>(length);
        b[at + 5] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(length) >> 8);
        return b;
    };
    // 38 is the 32-byte key block plus the 6-byte trailer.
    const auto keyAt = static_cast<std::int32_t>(one.build().size()) - 38;
    cases.push_back({"trailer as built", trailer(keyAt, 32), true, true});
    cases.push_back({"key block length 32767", trailer(keyAt, 32767), false, false});
    cases.push_back({"key block length negative", trailer(keyAt, -32), false, false});
    cases.push_back({"key block length 0", trailer(keyAt, 0), false, false});
    // 20 is no multiple of 16, so it cannot be a run of whole cipher blocks.
    cases.push_back({"key block length 20", trailer(keyAt, 20), false, false});
    cases.push_back({"key block offset negative", trailer(-1, 32), false, false});
    // Starting 16 bytes late, the block would cover the trailer and end 10 bytes past the end of
    // the file.
    cases.push_back({"key block into the trailer", trailer(keyAt + 16, 32), false, false});
    // 0x7FFFFFF0 + 32 is 2,147,483,664, more than a signed 32-bit value holds, so a range check
    // that adds the two in 32 bits would overflow.
    cases.push_back({"key block offset far out", trailer(0x7FFFFFF0, 32), false, false});
    // A table unit longer than any reader buffer.
    {
        Bytes b = one.build();
        // The index starts where the data ends, with the 16-byte verifier ahead of the table. Byte
        // 2 of the little-endian length counts in steps of 65536, so 0x10 there makes 1,048,576.
        const std::size_t at = one.data.size() + 16;  // first table unit's length
        b[at + 2] = 0x10;                             // + 1 MiB
        cases.push_back({"table unit over 65536", b, false, false});
    }
    return cases;
}

TEST(Damage, CraftedFieldsFailCleanly) {
    for (const Crafted& c : craftedCases()) {
        SCOPED_TRACE(c.what);
        const auto restored = readAll(c.archive);
        ASSERT_EQ(restored.has_value(), c.opens);
        if (!restored) continue;
        // Starts true, so an archive that holds only folders counts as extracted.
        bool allExtracted = true;
        for (const auto& r : *restored) {
            if (r.isFolder) continue;
            allExtracted = allExtracted && r.extracted;
            // Whatever the case, an entry that reports success has to give the exact content; a
            // wrong result is worse than a failure.
            if (r.extracted) {
                EXPECT_EQ(r.data, (Bytes{'h', 'e', 'l', 'l', 'o'}));
            }
        }
        EXPECT_EQ(allExtracted, c.extracts);
    }
}

// ---- data ranges ----

// Three files a, b, c whose units follow each other in the data area (with
// `gap` loose bytes after each, as an older writer may leave), and their records.
struct ThreeFiles {
    Bytes data;
    std::vector<RawRecord> records;
    explicit ThreeFiles(std::size_t gap = 0) {
        for (int i = 0; i < 3; ++i) {
            RawRecord r =
                makeRecord(i + 1, 0, std::u16string(1, static_cast<char16_t>(u'a' + i)), false);
            // 3000, 4000 and 5000 bytes from different seeds, so data read from the wrong range
            // cannot pass for the right content.
            const Bytes content = textBytes(3000 + 1000 * static_cast<std::size_t>(i), 40 + i);
            r.iv.assign(16, static_cast<std::uint8_t>(0x41 + i));
            r.dataOffset = static_cast<std::int32_t>(data.size());
            appendUnits(data, content, r.iv.data());
            // Taken before the gap is added, so the loose bytes belong to no entry's range.
            r.dataSize = static_cast<std::int32_t>(data.size()) - r.dataOffset;
            r.sourceSize = static_cast<std::int32_t>(content.size());
            records.push_back(r);
            data.insert(data.end(), gap, 0x5A);
        }
    }
    // Entry `to` reads the units of entry `from`.
    void share(std::size_t to, std::size_t from) {
        // The IV goes along with the range, so `to` has what it needs to decrypt those units and
        // the overlap is the point of the case.
        records[to].dataOffset = records[from].dataOffset;
        records[to].dataSize = records[from].dataSize;
        records[to].iv = records[from].iv;
    }
    Bytes build() const { return buildRaw(data, tableOf(records)); }
};

// Ranges may have gaps between them but must follow the id order and not overlap. A breach has to
// stop the archive from opening, both for readAll and for extractArchive.
TEST(Damage, DataRangesLieInTheDataAreaInIdOrderWithoutOverlap) {
    struct Case {
        const char* what;
        Bytes archive;
        bool opens;
    };
    std::vector<Case> cases;
    cases.push_back({"as written", ThreeFiles().build(), true});
    cases.push_back({"gaps between the ranges", ThreeFiles(48).build(), true});
    {
        ThreeFiles f;
        f.share(1, 0);
        cases.push_back({"two entries on one range", f.build(), false});
    }
    {
        ThreeFiles f;
        // The start moves back and the size grows by the same 16 bytes, so the end stays put and
        // only the start overlaps.
        f.records[1].dataOffset -= 16;
        f.records[1].dataSize += 16;
        cases.push_back({"a range starts inside the one before", f.build(), false});
    }
    {
        ThreeFiles f;
        // Offset, size and IV move together, so each range is still whole and apart from the
        // others; just the order is wrong.
        std::swap(f.records[0].dataOffset, f.records[2].dataOffset);
        std::swap(f.records[0].dataSize, f.records[2].dataSize);
        std::swap(f.records[0].iv, f.records[2].iv);
        cases.push_back({"ranges against the id order", f.build(), false});
    }
    {
        ThreeFiles f;
        f.records[2].dataSize += 16;  // over the verifier block
        cases.push_back({"the last range reaches into the index", f.build(), false});
    }
    {
        // What the writer leaves between files: a folder and a file it could not
        // open (dataSize = -dataOffset) and an empty file (dataSize 0).
        ThreeFiles f;
        // The end of the first range, which the three entries without data share as their offset.
        const std::int32_t at = f.records[0].dataOffset + f.records[0].dataSize;
        RawRecord folder = makeRecord(2, 0, u"F", true), unopened = makeRecord(3, 2, u"u", false),
                  empty = makeRecord(4, 2, u"e", false);
        folder.dataOffset = unopened.dataOffset = empty.dataOffset = at;
        folder.dataSize = unopened.dataSize = -at;
        unopened.sourceSize = -1;
        // Without an IV the record is 16 bytes shorter, so recordLength has to be worked out
        // again.
        unopened.ivLength = 0;
        unopened.iv.clear();
        unopened.recordLength = static_cast<std::int16_t>(38 + unopened.nameLength);
        // The three go between a and b. Their ids 2 to 4 are taken now, so b and c move on to 5
        // and 6 in the loop below; neither has children whose parentId would need the same change.
        f.records = {f.records[0], folder, unopened, empty, f.records[1], f.records[2]};
        for (std::size_t i = 4; i < f.records.size(); ++i)
            f.records[i].id = static_cast<std::int32_t>(i + 1);
        cases.push_back({"entries without data between ranges", f.build(), true});
    }
    {
        // 64 entries over the units of one: a tiny archive that restores 64 times its data.
        ThreeFiles f;
        std::vector<RawRecord> many;
        for (std::int32_t id = 1; id <= 64; ++id) {
            RawRecord r = f.records[0];
            r.id = id;
            // The name as UTF-16LE with the digits swapped, then one zero byte: id 37 gives 7, 0,
            // 3, 0, 0. The digit pair differs for each id, so no two names clash and the shared
            // range is what gets refused.
            r.nameBytes.assign({static_cast<std::uint8_t>('0' + id % 10),
                                static_cast<std::uint8_t>(0),
                                static_cast<std::uint8_t>('0' + id / 10), 0, 0});
            r.nameLength = 5;
            r.recordLength = static_cast<std::int16_t>(38 + 16 + 5);
            many.push_back(r);
        }
        f.records = many;
        cases.push_back({"64 entries on one range", f.build(), false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto restored = readAll(c.archive);
        ASSERT_EQ(restored.has_value(), c.opens);
        TempDir destination;
        // The same bytes also go through the full extraction, which must agree with readAll about
        // each case.
        std::istringstream in(std::string(c.archive.begin(), c.archive.end()), std::ios::binary);
        ScriptedResolver resolver;
        const otf::ExtractionResult result =
            otf::extractArchive(in, kPassword, destination.path(), resolver);
        if (c.opens) {
            for (const auto& r : *restored) EXPECT_TRUE(r.isFolder || r.extracted);
            EXPECT_EQ(result.outcome, otf::Outcome::Extracted);
        } else {
            EXPECT_EQ(result.outcome, otf::Outcome::Failed);
            // The check comes before any output: even the entries with good ranges leave no file
            // behind.
            EXPECT_EQ(result.error, otf::ArchiveError::Damaged);
            EXPECT_TRUE(folderNames(destination.path()).empty());  // nothing written
        }
    }
}

// ---- the shape of the tree ----

// A chain of folders, each inside the one before, named by `nameOf(depth)`.
Bytes chainArchive(std::int32_t depth, const std::function<std::u16string(std::int32_t)>& nameOf) {
    // Each id has the one before as its parent, and id 1 has 0, the top. Folders need no data, so
    // the data area is empty.
    std::vector<RawRecord> records;
    for (std::int32_t id = 1; id <= depth; ++id)
        records.push_back(makeRecord(id, id - 1, nameOf(id), true));
    return buildRaw({}, tableOf(records));
}

TEST(Damage, DepthAndPathLengthAreBounded) {
    using otf::format::kMaxEntryDepth;
    using otf::format::kMaxEntryPath;
    // With one-unit names a chain of n folders has a path of n names and n - 1 separators, 2n - 1
    // units, which keeps it short while the depth is tested.
    const auto shortName = [](std::int32_t) { return std::u16string(u"d"); };
    const std::u16string longest(otf::format::kMaxNameUnits, u'n');
    const auto longName = [&](std::int32_t) { return longest; };
    // Components of 127 units and a separator each: this many fill the longest path.
    const std::int32_t fill = (kMaxEntryPath + 1) / (otf::format::kMaxNameUnits + 1);
    // Makes sure the division came out even; otherwise the longest chain would stop short of the
    // limit and not test it.
    ASSERT_EQ(fill * (otf::format::kMaxNameUnits + 1) - 1, kMaxEntryPath);

    struct Case {
        const char* what;
        Bytes archive;
        bool opens;
        std::size_t lastPath;  // length of the deepest entry's path
    };
    const std::vector<Case> cases = {
        {"deepest chain", chainArchive(kMaxEntryDepth, shortName), true,
         static_cast<std::size_t>(2 * kMaxEntryDepth - 1)},
        {"one level deeper", chainArchive(kMaxEntryDepth + 1, shortName), false, 0},
        {"longest path", chainArchive(fill, longName), true,
         static_cast<std::size_t>(kMaxEntryPath)},
        {"one unit longer",
         chainArchive(fill + 1,
                      [&](std::int32_t id) {
                          // 255 x 127 + 126 + 1 units and 256 separators
                          return id < fill ? longest : id == fill ? longest.substr(1) : u"d";
                      }),
         false, 0},
        {"longer path", chainArchive(fill + 1, longName), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto restored = readAll(c.archive);
        ASSERT_EQ(restored.has_value(), c.opens);
        if (restored) {
            // Records are written in id order, so the last one is the deepest folder.
            EXPECT_EQ(restored->back().path.size(), c.lastPath);
        }
    }
}

TEST(Damage, TruncatedEntryIsAFailedExtraction) {
    // The archive's index says the entry has three units; the data area holds
    // two, then zeros where the third should be.
    TempDir dir;
    // A unit holds up to 32767 bytes of content, so this makes three; random content, so they
    // differ. The count is confirmed below.
    const Bytes content = randomBytes(3 * 32767, 5);
    writeBytes(dir / u"f", content);
    const Bytes archive = writeArchive({dir / u"f"});
    const RawArchive raw = parseRaw(archive);
    const RawUnits units = readUnits(archive, raw.records[0]);
    ASSERT_EQ(units.lengths.size(), 3u);
    // The 8 is the two 4-byte length fields in front of the units.
    const std::size_t twoUnits = static_cast<std::size_t>(8 + units.lengths[0] + units.lengths[1]);

    RawRecord r = raw.records[0];
    Bytes data(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(twoUnits));
    // Filled up to the recorded end, so the range check passes and the archive opens. The reader
    // then finds a length of 0 where the third unit should start.
    data.resize(static_cast<std::size_t>(r.dataOffset + r.dataSize), 0);
    const auto restored = readAll(buildRaw(data, serializeRecord(r)));
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(restored->size(), 1u);
    EXPECT_FALSE((*restored)[0].extracted);
    // Never past dataSize: what was restored is a prefix of the file at most.
    EXPECT_LE((*restored)[0].data.size(), 2u * 32767u);
}

}  // namespace

TEST(Damage, DataThatDisagreesWithTheRecordedSizeIsDamaged) {
    // A small file (read ahead with threads), a large one (its units spread
    // over the workers) and one left whole; each lie is told of one of the
    // first two, through every way the reader goes.
    TempDir dir;
    // The large file is 196,613 bytes: six full units and one of 11 bytes.
    const Bytes small = textBytes(3000, 7), large = randomBytes(6 * 32767 + 11, 8),
                kept = textBytes(900, 9);
    writeBytes(dir / u"s", small);
    writeBytes(dir / u"l", large);
    writeBytes(dir / u"k", kept);
    const Bytes archive = writeArchive({dir / u"s", dir / u"l", dir / u"k"});
    const RawArchive raw = parseRaw(archive);
    // The records follow the order in which the files were passed, s, l, k, and `entry` below
    // counts on it.
    ASSERT_EQ(raw.records.size(), 3u);
    // The data area is reused untouched; only the table is built anew with the false size.
    const Bytes data(archive.begin(), archive.begin() + raw.indexOffset);
    struct Lie {
        const char* what;
        std::size_t entry;
        std::int32_t sourceSize;
    };
    // Sizes too small and too large, by a lot and by one. One unit more for the large file means
    // 229,380 bytes stated against 196,613 stored.
    const Lie lies[] = {
        {"a small file says 10 bytes", 0, 10},
        {"a small file says one more", 0, 3001},
        {"a large file says 10 bytes", 1, 10},
        {"a large file says one less", 1, 6 * 32767 + 10},
        {"a large file says one unit more", 1, 7 * 32767 + 11},
    };
    for (const Lie& lie : lies) {
        // A fresh copy each time, so exactly one entry lies per archive.
        std::vector<RawRecord> records = raw.records;
        records[lie.entry].sourceSize = lie.sourceSize;
        const Bytes crafted = buildRaw(data, tableOf(records));
        const std::u16string liar = lie.entry == 0 ? u"s" : u"l";
        // One thread and several must come to the same result.
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(lie.what) + ", threads " + std::to_string(threads));
            TempDir destination;
            std::istringstream in(std::string(crafted.begin(), crafted.end()), std::ios::binary);
            ScriptedResolver resolver;
            const otf::ExtractionResult result =
                otf::extractArchive(in, kPassword, destination.path(), resolver, nullptr, threads);
            EXPECT_EQ(result.outcome, otf::Outcome::Failed);
            EXPECT_EQ(result.error, otf::ArchiveError::Damaged);
            EXPECT_EQ(result.failedPath, liar);
            // Nothing of the lying entry is left; the others are whole.
            const auto names = folderNames(destination.path());
            // Part of the content may have been read before the lie shows, but no file of that
            // name may remain.
            EXPECT_EQ(std::count(names.begin(), names.end(), liar), 0);
            EXPECT_EQ(readBytes(destination / u"k"), kept);
            // With the lie in s the large file must be whole, and with the lie in l the small one:
            // a failed entry does not cost the others their data.
            EXPECT_EQ(readBytes(destination / (lie.entry == 0 ? u"l" : u"s")),
                      lie.entry == 0 ? large : small);
        }
        // What `test` reads: the data alone, never more than the record says.
        const auto restored = readAll(crafted);
        ASSERT_TRUE(restored.has_value());
        EXPECT_FALSE((*restored)[lie.entry].extracted) << lie.what;
        // An entry said to have 10 bytes may give at most 10, although thousands are stored. The
        // max keeps a negative size from turning into a huge unsigned bound.
        EXPECT_LE((*restored)[lie.entry].data.size(),
                  static_cast<std::size_t>(std::max(lie.sourceSize, 0)))
            << lie.what;
    }
}
