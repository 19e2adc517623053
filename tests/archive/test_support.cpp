/*
 * Builds the fixtures that archive tests run on and gives a second, byte-level view of the archive
 * layout. writeArchive and readAll go through otf::Archive itself, while parseRaw and readUnits
 * take the bytes apart using just the cipher and zlib streams. makeRecord, serializeRecord,
 * appendUnits and buildRaw assemble an archive by hand, so a test can set single fields. Units
 * come first in that work, because a record carries their offset and size, and buildRaw comes
 * last. The stream buffers at the end fail or report positions on cue, without real files.
 */
#include "test_support.h"

#ifndef _WIN32
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include <vallix/build_settings.h>
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "otf/process_stream.h"
#include "platform/text.h"

namespace vxtest {

namespace fs = std::filesystem;

#ifdef _WIN32
// With no user id to drop here, the guard does nothing and setMode is a no-op. available() returns
// false so that a test can tell mode-based cases do not apply.
WithoutPrivileges::WithoutPrivileges() = default;
WithoutPrivileges::~WithoutPrivileges() = default;
bool WithoutPrivileges::available() { return false; }
void setMode(const std::u16string&, unsigned) {}
#else
// setfsuid changes the calling thread only, and with it the capabilities
// that let root past file modes.
WithoutPrivileges::WithoutPrivileges() {
    // A process that is not root is already bound by file modes, so there is nothing to drop.
    // geteuid is not affected by setfsuid, so guards must not be nested: the inner destructor
    // would return the thread to id 0 while the outer one is still alive.
    if (::geteuid() == 0) {
        ::setfsuid(65534);
        dropped_ = true;
    }
}
WithoutPrivileges::~WithoutPrivileges() {
    // This has to run on the thread that ran the constructor, since the id belongs to that thread.
    // The flag keeps a process that never was root from asking for id 0.
    if (dropped_) ::setfsuid(0);
}
bool WithoutPrivileges::available() { return true; }
void setMode(const std::u16string& path, unsigned mode) {
    ::chmod(otf::toUtf8(path).c_str(), static_cast<mode_t>(mode));
}
#endif

TempDir::TempDir() {
    std::random_device device;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        const fs::path candidate =
            base / ("vallix-archive-" + std::to_string(device()) + std::to_string(device()));
        std::error_code error;
        // create_directory returns true only if it made the directory. A name that is already
        // taken gives false and leads to a fresh pair of random numbers, so two live instances
        // never share a folder.
        if (fs::create_directory(candidate, error)) {
            path_ = otf::FilePath::toSlashes(otf::fromNativePath(candidate));
            // Reachable for the unprivileged cases.
            setMode(path_, 0755);
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload reports failure without throwing a filesystem_error, which must not
    // escape a destructor. Files that cannot be removed are left behind silently.
    fs::remove_all(native(path_), error);
}

fs::path native(const std::u16string& path) {
    return otf::toNativePath(otf::FilePath(path).nativeName());
}

// The ASSERT macros need a void function and leave only this one. The test body goes on after a
// failure unless it checks for it.
void writeFile(const std::u16string& path, const Bytes& data) {
    std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.is_open()) << otf::toUtf8(path);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good());
}

// A file that cannot be opened gives an empty result, just as an empty file does. Stream buffer
// iterators are used because they do not skip whitespace bytes.
Bytes readFile(const std::u16string& path) {
    std::ifstream in(native(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void makeFolder(const std::u16string& path) { fs::create_directories(native(path)); }

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    // The output of mt19937 is fixed by the standard, so a seed gives the same bytes on each
    // platform. The low 8 bits of each draw are kept.
    std::mt19937 generator(seed);
    Bytes data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(generator());
    return data;
}

// Repeated words give input that deflates well, in contrast to randomBytes. The last word is cut
// to hit the size exactly: for size 10, "archive " followed by "the " ends as "archive th".
Bytes textBytes(std::size_t size, std::uint32_t seed) {
    static const char* const kWords[] = {"archive ", "the ", "folder ",   "password ", "of ",
                                         "units ",   "\n",   "camellia ", "zlib ",     "12345 "};
    std::mt19937 generator(seed);
    Bytes data;
    data.reserve(size);
    while (data.size() < size) {
        // Plain modulo is used since the standard distributions may differ between library
        // implementations, which would change the data for a given seed.
        const char* word = kWords[generator() % 10];
        for (; *word && data.size() < size; ++word)
            data.push_back(static_cast<std::uint8_t>(*word));
    }
    return data;
}

std::vector<std::u16string> folderNames(const std::u16string& path) {
    std::vector<std::u16string> names;
    for (const auto& e : fs::directory_iterator(native(path))) {
        names.push_back(otf::fromNativePath(e.path().filename()));
    }
    // Directory iteration order is unspecified, so the names are sorted by UTF-16 code unit to
    // make comparisons stable. Subfolders are listed but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes writeArchive(const std::vector<std::u16string>& items, const std::u16string& password,
                   bool* closed) {
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(password, otf::ArchiveMode::Write);
        archive.output = &out;
        for (const auto& item : items) EXPECT_TRUE(archive.addItem(item)) << otf::toUtf8(item);
        // close() is called explicitly because its result would be lost in a destructor. The
        // result is passed on without being expected true, so a test may provoke a failing close.
        const bool ok = archive.close();
        if (closed) *closed = ok;
    }
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

// An empty optional means open() failed, while an empty vector means the archive opened but held
// no entries.
std::optional<std::vector<Restored>> readAll(const Bytes& archive, const std::u16string& password) {
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    otf::Archive reader(password, otf::ArchiveMode::Read);
    reader.input = &in;
    if (!reader.open()) return std::nullopt;
    std::vector<Restored> all;
    while (reader.nextEntry()) {
        Restored r;
        r.path = reader.currentEntryPath();
        r.isFolder = reader.currentEntry().isFolder;
        std::stringstream out(std::ios::out | std::ios::binary);
        // A failed extraction does not stop the loop. The flag is stored next to whatever bytes
        // were written before the failure, so tests can check both.
        r.extracted = reader.extractEntryData(out);
        const std::string text = out.str();
        r.data.assign(text.begin(), text.end());
        all.push_back(std::move(r));
    }
    return all;
}

// ---------------------------------------------------------------- raw format

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Writes the low byte first: 0x12345678 becomes 78 56 34 12. Signed fields are cast to unsigned by
// the callers, which keeps their bit pattern.
void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t get16(const Bytes& in, std::size_t at) {
    return static_cast<std::uint16_t>(in.at(at) | (in.at(at + 1) << 8));
}

// Reverses put32. Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more
// shifted by 24 would not fit a signed int. at() throws std::out_of_range when the field runs past
// the end.
std::uint32_t get32(const Bytes& in, std::size_t at) {
    return static_cast<std::uint32_t>(in.at(at)) |
           (static_cast<std::uint32_t>(in.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(in.at(at + 2)) << 16) |
           (static_cast<std::uint32_t>(in.at(at + 3)) << 24);
}

namespace {

// Protects only the key block, in parseRaw and buildRaw alike; the index and the data units use
// the caller's password. The length is given explicitly, so no terminator is needed.
std::u16string formatPassword() { return std::u16string(otf::settings::formatPassword, 6); }

// Copies the slice into its own stream, so a read past the slice meets end of file and not the
// bytes of the next area. The range must lie inside the input.
std::istringstream streamOf(const Bytes& bytes, std::size_t from, std::size_t size) {
    return std::istringstream(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(from + size)),
                              std::ios::binary);
}

}  // namespace

std::u16string RawRecord::name() const {
    std::u16string text;
    // Characters are two bytes, low byte first. A lone trailing byte is ignored, so the 5 bytes 61
    // 00 62 00 00 give "ab": the loop reads at 0 and 2 and stops at 4.
    for (std::size_t i = 0; i + 1 < nameBytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(nameBytes[i] | (nameBytes[i + 1] << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// Works backwards from the end: the footer locates the key block, the key block locates the index,
// and the index yields the records. On most malformed input it records a test failure and returns
// what was parsed so far, so callers may see a partly filled result.
RawArchive parseRaw(const Bytes& archive, const std::u16string& password) {
    RawArchive raw;
    EXPECT_GE(archive.size(), 6u);
    if (archive.size() < 6) return raw;
    // The last six bytes are the footer: a 4-byte key block offset, then its 2-byte length.
    raw.keyBlockOffset = static_cast<std::int32_t>(get32(archive, archive.size() - 6));
    raw.keyBlockLength = static_cast<std::int16_t>(get16(archive, archive.size() - 2));

    {
        auto in = streamOf(archive, static_cast<std::size_t>(raw.keyBlockOffset),
                           static_cast<std::size_t>(raw.keyBlockLength));
        otf::ProcessInputStream source(&in);
        otf::EncryptInputStream ecb(&source, formatPassword(), 1, 2, 1);
        Bytes buffer(65536);
        std::uint8_t* plain = nullptr;
        const auto n = ecb.process(buffer.data(), raw.keyBlockLength, plain);
        EXPECT_GE(n, 10);
        // The fixed head of the key block takes 10 bytes: index offset at 0, index length at 4 and
        // IV length at 8. The IV follows at 10.
        if (n < 10) return raw;
        raw.keyPlain.assign(plain, plain + n);
    }
    raw.indexOffset = static_cast<std::int32_t>(get32(raw.keyPlain, 0));
    raw.indexLength = static_cast<std::int32_t>(get32(raw.keyPlain, 4));
    raw.ivLength = static_cast<std::int16_t>(get16(raw.keyPlain, 8));
    raw.indexIv.assign(raw.keyPlain.begin() + 10, raw.keyPlain.begin() + 10 + raw.ivLength);

    const std::size_t indexEnd = static_cast<std::size_t>(raw.indexOffset + raw.indexLength);
    // The index has to end exactly where the key block begins. A mismatch is reported but parsing
    // continues with the stored values.
    EXPECT_EQ(indexEnd, static_cast<std::size_t>(raw.keyBlockOffset));
    // Both blocks below share this stream. The first takes the 16-byte verifier, which leaves the
    // position at the first length prefix.
    auto in = streamOf(archive, static_cast<std::size_t>(raw.indexOffset),
                       static_cast<std::size_t>(raw.indexLength));
    {
        otf::ProcessInputStream source(&in);
        otf::EncryptInputStream cbc(&source, password, raw.indexIv.data(), 1, 2, 2);
        std::uint8_t buffer[16];
        std::uint8_t* plain = nullptr;
        const auto n = cbc.process(buffer, 16, plain);
        if (n > 0) raw.verifierPlain.assign(plain, plain + n);
    }
    {
        otf::ProcessInputStream source(&in);
        // A second cipher stream starts again from the index IV, because buildRaw encrypts the
        // verifier and the table separately with the same IV.
        otf::EncryptInputStream cbc(&source, password, raw.indexIv.data(), 1, 2, 2);
        // Starts at 16 to count the verifier already read, so the total can be compared with
        // indexLength.
        std::size_t consumed = 16;
        Bytes buffer(65536);
        while (consumed < static_cast<std::size_t>(raw.indexLength)) {
            char prefix[4];
            // The length prefix is not encrypted, so it is read from the stream directly, between
            // calls that pull ciphertext through the cipher.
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
            // Unit boundaries have no relation to records, so the plain text is joined first and
            // split into records afterwards.
            raw.table.insert(raw.table.end(), plain, plain + n);
            consumed += 4 + static_cast<std::size_t>(length);
        }
        EXPECT_EQ(consumed, static_cast<std::size_t>(raw.indexLength));
    }
    std::size_t at = 0;
    while (at < raw.table.size()) {
        RawRecord r;
        const Bytes& t = raw.table;
        // Offsets follow the order in serializeRecord. The fixed part is 38 bytes, then come the
        // IV and the name; a field moved in one function must move in both.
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
        const std::size_t end = nameAt + static_cast<std::size_t>(r.nameLength);
        EXPECT_LE(end, t.size());
        if (end > t.size()) return raw;
        r.iv.assign(t.begin() + static_cast<std::ptrdiff_t>(ivAt),
                    t.begin() + static_cast<std::ptrdiff_t>(nameAt));
        r.nameBytes.assign(t.begin() + static_cast<std::ptrdiff_t>(nameAt),
                           t.begin() + static_cast<std::ptrdiff_t>(end));
        raw.records.push_back(std::move(r));
        // Advances by the IV and name lengths and not by recordLength, so a wrong recordLength
        // stays visible to the test without derailing the parse.
        at = end;
    }
    return raw;
}

// Walks the length-prefixed units of one record. A broken unit adds a test failure and returns the
// units decrypted until then, with plain still empty.
RawUnits readUnits(const Bytes& archive, const RawRecord& record, const std::u16string& password) {
    RawUnits units;
    // Records without data have no units, and their IV may be empty, so no cipher stream is
    // created for them.
    if (record.dataSize <= 0) return units;
    auto in = streamOf(archive, static_cast<std::size_t>(record.dataOffset),
                       static_cast<std::size_t>(record.dataSize));
    otf::ProcessInputStream source(&in);
    otf::EncryptInputStream cbc(&source, password, record.iv.data(), 1, 2, 2);
    std::size_t consumed = 0;
    Bytes buffer(65536);
    while (consumed < static_cast<std::size_t>(record.dataSize)) {
        char prefix[4];
        in.read(prefix, 4);
        if (in.gcount() != 4) {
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
        otf::CompressZlib zlib;
        // The units are const here and decompress gets a mutable pointer, so it works on a copy
        // and the stored zlib bytes stay intact.
        Bytes copy = z;
        std::uint8_t* plain = nullptr;
        const auto n = zlib.decompress(copy.data(), static_cast<std::int32_t>(copy.size()), plain);
        // A negative result is clamped to 0 and adds an empty entry, which keeps plain in step
        // with zlib and lengths by index.
        units.plain.emplace_back(plain, plain + std::max(n, 0));
    }
    return units;
}

// Writes the fields as given and computes nothing. A test can therefore set recordLength, ivLength
// or nameLength to values that disagree with the content.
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

// Fills a consistent record but leaves the data offset, data size and source size alone; the
// caller sets them once the units are placed.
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
    // One zero byte, not two, ends the name, so its length is odd: "ab" takes 5 bytes.
    // RawRecord::name() copes with this.
    r.nameBytes.push_back(0);
    r.nameLength = static_cast<std::int16_t>(r.nameBytes.size());
    // For a file named "ab" this is 38 + 16 + 5 = 59. It must come after the IV and name lengths
    // are set.
    r.recordLength = static_cast<std::int16_t>(38 + r.ivLength + r.nameLength);
    return r;
}

// Reading from cbc pulls content through deflate and then the cipher. Each result is stored behind
// its encrypted length, the form readUnits expects. To fill a record, take the size of out before
// and after the call.
void appendUnits(Bytes& out, const Bytes& content, const std::uint8_t* iv,
                 const std::u16string& password) {
    std::istringstream in(std::string(content.begin(), content.end()), std::ios::binary);
    otf::ProcessInputStream source(&in);
    otf::CompressInputStream deflate(&source, 6, 1);
    otf::EncryptInputStream cbc(&deflate, password, iv, 1, 1, 2);
    Bytes buffer(32768);
    std::uint8_t* unit = nullptr;
    std::int32_t n;
    while ((n = cbc.process(buffer.data(), 32767, unit)) > 0) {
        put32(out, static_cast<std::uint32_t>(n));
        out.insert(out.end(), unit, unit + n);
    }
}

// Lays out data area, verifier, table units, key block and footer in that order. The data area
// comes first, so offsets measured inside it are also offsets in the archive.
Bytes buildRaw(const Bytes& dataArea, const Bytes& table, const std::u16string& password,
               const BuildOptions& options) {
    Bytes out = dataArea;
    const auto indexOffset = static_cast<std::uint32_t>(out.size());
    std::uint8_t iv[16];
    // A fixed IV, 0x11 up to 0x20, makes the result repeatable.
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<std::uint8_t>(0x11 + i);
    {
        std::istringstream in(std::string(otf::settings::verifierText, 6), std::ios::binary);
        otf::ProcessInputStream source(&in);
        otf::EncryptInputStream cbc(&source, password, iv, 1, 1, 2);
        std::uint8_t buffer[64];
        std::uint8_t* block = nullptr;
        const auto n = cbc.process(buffer, 64, block);
        out.insert(out.end(), block, block + n);
    }
    {
        std::istringstream in(std::string(table.begin(), table.end()), std::ios::binary);
        otf::ProcessInputStream source(&in);
        otf::EncryptInputStream cbc(&source, password, iv, 1, 1, 2);
        // The piece size sets both the buffer and how much each call asks for, so it must be
        // positive. Small values spread the table over several units and can split a record
        // between two.
        Bytes buffer(static_cast<std::size_t>(options.piece));
        std::uint8_t* unit = nullptr;
        std::int32_t n;
        while ((n = cbc.process(buffer.data(), options.piece, unit)) > 0) {
            put32(out, static_cast<std::uint32_t>(n));
            out.insert(out.end(), unit, unit + n);
        }
    }
    const auto keyOffset = static_cast<std::uint32_t>(out.size());
    Bytes keyPlain;
    put32(keyPlain, indexOffset);
    // Measured before the key block is added, so the length spans the verifier, the prefixes and
    // the units. The override makes it disagree with the real layout.
    put32(keyPlain, options.indexLengthOverride
                        ? static_cast<std::uint32_t>(*options.indexLengthOverride)
                        : keyOffset - indexOffset);
    put16(keyPlain, 16);
    keyPlain.insert(keyPlain.end(), iv, iv + 16);
    // Replaces the whole plain key block, including any index length override applied above.
    if (options.keyPlainOverride) keyPlain = *options.keyPlainOverride;
    {
        std::ostringstream sink(std::ios::binary);
        otf::ProcessOutputStream end(&sink);
        otf::EncryptOutputStream ecb(&end, formatPassword(), 1, 1);
        std::uint8_t* unused = nullptr;
        // Encrypted bytes are collected from the sink, so the output pointer is ignored.
        ecb.process(keyPlain.data(), static_cast<std::int32_t>(keyPlain.size()), unused);
        const std::string block = sink.str();
        out.insert(out.end(), block.begin(), block.end());
    }
    put32(out, keyOffset);
    // The offset just written counts in out.size(), hence the 4. With the key block at 100 and 32
    // bytes long, the size is now 136 and 136 - 100 - 4 = 32.
    put16(out, static_cast<std::uint16_t>(out.size() - keyOffset - 4));
    return out;
}

// ---------------------------------------------------------------- stream buffers

FailingBuf::int_type FailingBuf::overflow(int_type c) {
    // An eof argument carries no character, so it succeeds without using up any of the limit.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (written_ >= limit_) return traits_type::eof();
    ++written_;
    return c;
}

// Accepts what fits and reports a short count, which makes ostream::write set badbit. With a limit
// of 10 and 8 written, a write of 5 returns 2.
std::streamsize FailingBuf::xsputn(const char*, std::streamsize n) {
    const auto room = static_cast<std::streamsize>(limit_ - written_);
    const auto taken = std::min(room, n);
    written_ += static_cast<std::size_t>(taken);
    return taken;
}

FailingBuf::pos_type FailingBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                         std::ios_base::openmode) {
    // A zero move from the current position is how tellp() asks where it is. Real seeks are
    // refused.
    if (off == 0 && dir == std::ios_base::cur) return pos_type(static_cast<off_type>(written_));
    return pos_type(off_type(-1));
}

OffsetBuf::int_type OffsetBuf::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++position_;
    return traits_type::not_eof(c);
}

// Counts bytes without storing them, so large archive offsets can be reached without the memory or
// disk space.
std::streamsize OffsetBuf::xsputn(const char*, std::streamsize n) {
    position_ += n;
    return n;
}

OffsetBuf::pos_type OffsetBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                       std::ios_base::openmode) {
    if (off == 0 && dir == std::ios_base::cur) return pos_type(static_cast<off_type>(position_));
    return pos_type(off_type(-1));
}

BrokenReadBuf::int_type BrokenReadBuf::underflow() {
    // Throws once size_ bytes have been given. An istream turns this into badbit, unless its
    // exception mask asks for a rethrow, so it differs from a normal end of file.
    if (given_ >= size_) throw std::ios_base::failure("read error");
    const std::size_t n = std::min(sizeof buffer_, size_ - given_);
    std::memset(buffer_, 'x', n);
    given_ += n;
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(buffer_[0]);
}

BrokenReadBuf::pos_type BrokenReadBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
    if (dir == std::ios_base::beg) return seekpos(pos_type(off), which);
    return pos_type(off_type(-1));
}

BrokenReadBuf::pos_type BrokenReadBuf::seekpos(pos_type pos, std::ios_base::openmode) {
    if (pos != pos_type(0)) return pos_type(off_type(-1));
    given_ = 0;
    // Dropping the get area forces the next read into underflow(); otherwise leftover bytes from
    // before the seek would be served first.
    setg(nullptr, nullptr, nullptr);
    return pos;
}

// Looks answers up by the last path component, and a target with no scripted answer is returned
// unchanged. asked and flags grow together, so equal indexes describe the same call.
std::u16string ScriptedResolver::resolveOutputPath(const std::u16string& target,
                                                   bool moreThanOneEntry) {
    asked.push_back(target);
    flags.push_back(moreThanOneEntry);
    const auto found = answers.find(otf::FilePath(target).name());
    const std::u16string answer = found == answers.end() ? target : found->second;
    // Runs once the answer is fixed but before the caller sees it, so a test can change the file
    // system in between. The answer is a copy, so editing answers here affects later calls only.
    if (afterAnswer) afterAnswer(target, answer);
    return answer;
}

}  // namespace vxtest
