// The reader: trailer, key block, password check and table at open, the
// entries and their paths (their units: read_units.cpp).
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "archive/archive_reader.h"
#include "archive/entry_name.h"
#include "archive/file_path.h"
#include "archive/record.h"
#include "otf/process_stream.h"
#include "platform/staged_file.h"

namespace otf {

bool ArchiveReader::openForReading() {
    error_ = ArchiveError::None;
    inputAt_ = -1;
    if (input_ == nullptr) return false;
    std::istream& in = *input_;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::int64_t size = static_cast<std::int64_t>(in.tellg());
    if (!in || size < format::kTrailerSize) return fail(ArchiveError::NotArchive);
    inputSize_ = size;

    std::uint8_t trailer[format::kTrailerSize];
    in.seekg(size - format::kTrailerSize);
    if (!in || !readExact(in, trailer, format::kTrailerSize)) return fail(ArchiveError::NotArchive);
    const std::int64_t keyBlockOffset = getI32(trailer + format::kTrailerKeyBlockOffsetAt);
    const std::int32_t keyBlockLength = getI16(trailer + format::kTrailerKeyBlockLengthAt);
    if (keyBlockOffset < 0 || !isUnitLength(keyBlockLength, format::kMaxKeyBlockLength) ||
        keyBlockOffset + keyBlockLength > size - format::kTrailerSize) {
        return fail(ArchiveError::NotArchive);
    }

    std::array<std::uint8_t, format::kMaxIvLength> indexIv{};
    std::int64_t indexOffset = 0;
    std::int64_t indexLength = 0;
    if (!readKeyBlock(keyBlockOffset, keyBlockLength, indexOffset, indexLength, indexIv.data())) {
        return fail(ArchiveError::NotArchive);
    }
    if (indexOffset < 0 || indexLength < format::kVerifierSize ||
        indexOffset + indexLength > keyBlockOffset) {
        return fail(ArchiveError::NotArchive);
    }
    // The key block decrypts under the format's own password whatever the
    // user typed: past it, a verifier that does not match is the password.
    if (!checkVerifier(indexOffset, indexIv.data())) return fail(ArchiveError::WrongPassword);
    if (!readTable(static_cast<std::int32_t>(indexLength), indexIv.data(), indexOffset)) {
        return fail(ArchiveError::Damaged);
    }
    return true;
}

bool ArchiveReader::readKeyBlock(std::int64_t offset, std::int32_t length,
                                 std::int64_t& indexOffset, std::int64_t& indexLength,
                                 std::uint8_t* indexIv) {
    std::istream& in = *input_;
    in.seekg(offset);
    if (!in) return false;
    Bytes buffer(static_cast<std::size_t>(length));
    if (!readExact(in, buffer.data(), length)) return false;
    // ECB under the format's own password: no IV, so none is drawn.
    EncryptCamellia cipher(OwnIv::None);
    cipher.setPassword(std::u16string(format::kFormatPassword));
    std::uint8_t* plain = nullptr;
    const std::int32_t plainLength = cipher.decrypt(buffer.data(), length, plain);
    if (plainLength < format::kKeyIvAt) return false;
    indexOffset = getI32(plain + format::kKeyIndexOffsetAt);
    indexLength = getI32(plain + format::kKeyIndexLengthAt);
    const std::int32_t ivLength = getI16(plain + format::kKeyIvLengthAt);
    if (ivLength < 0 || ivLength > format::kMaxIvLength ||
        format::kKeyIvAt + ivLength > plainLength) {
        return false;
    }
    std::memcpy(indexIv, plain + format::kKeyIvAt, static_cast<std::size_t>(ivLength));
    return true;
}

bool ArchiveReader::checkVerifier(std::int64_t indexOffset, const std::uint8_t* indexIv) {
    std::istream& in = *input_;
    in.seekg(indexOffset);
    if (!in) return false;
    ProcessInputStream source(&in);
    EncryptInputStream decryptor(&source, password_, indexIv, format::kCamellia, format::kReverse,
                                 format::kCbc);
    std::uint8_t buffer[format::kVerifierSize];
    std::uint8_t* plain = nullptr;
    const std::int32_t length = decryptor.process(buffer, format::kVerifierSize, plain);
    return length == static_cast<std::int32_t>(format::kVerifierText.size()) &&
           std::memcmp(plain, format::kVerifierText.data(), format::kVerifierText.size()) == 0;
}

bool ArchiveReader::readTable(std::int32_t indexLength, const std::uint8_t* indexIv,
                              std::int64_t dataEnd) {
    // The stream stands right after the verifier block; the table follows.
    ProcessInputStream source(input_);
    EncryptInputStream decryptor(&source, password_, indexIv, format::kCamellia, format::kReverse,
                                 format::kCbc);
    Bytes buffer(format::kReadBuffer);
    // Records are parsed unit by unit; `pending` holds one cut by a unit's end.
    Bytes pending;
    std::int64_t left = indexLength - format::kVerifierSize;
    for (;;) {
        std::uint8_t* plain = nullptr;
        const std::int32_t length = readUnit(decryptor, buffer, left, plain);
        if (length < 0) return false;
        if (length == 0) break;
        pending.insert(pending.end(), plain, plain + length);
        std::size_t used = 0;
        if (!parseRecords(pending, used)) return false;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    }
    return pending.empty() && checkTable(dataEnd);  // no record may run past the end
}

bool ArchiveReader::parseRecords(const Bytes& table, std::size_t& used) {
    // No record is longer than this: a shorter rest may wait for the next unit.
    constexpr std::size_t kLongest =
        format::kFixedRecord + format::kMaxIvLength + format::kMaxNameLength;
    while (used < table.size()) {
        ArchiveEntry e;
        const std::size_t size = parseRecord(table.data() + used, table.size() - used, e);
        if (size == 0) return table.size() - used < kLongest;
        used += size;

        // Parents come before their children, so ids below the child's rule out loops.
        if (e.id <= 0 || e.parentId < 0 || e.parentId >= e.id) return false;
        if (!isReadableEntryName(e.name, e.parentId == 0)) return false;
        Record r;
        r.id = e.id;
        r.parentId = e.parentId;
        r.dataOffset = e.dataOffset;
        r.dataSize = e.dataSize;
        r.modifiedTime = e.modifiedTime;
        r.sourceSize = e.sourceSize;
        r.nameAt = static_cast<std::uint32_t>(names_.size());
        r.nameUnits = static_cast<std::uint16_t>(e.name.size());
        r.attributes = e.attributes;
        r.recordLength = e.recordLength;
        r.keyBits = e.keyBits;
        r.ivLength = e.ivLength;
        r.nameLength = e.nameLength;
        r.compressionType = e.compressionType;
        r.cipherType = e.cipherType;
        r.formatVersion = e.formatVersion;
        // Only the first block of an IV reaches the cipher.
        std::copy(e.entryIv.begin(), e.entryIv.begin() + format::kCipherBlock, r.iv.begin());
        names_.insert(names_.end(), e.name.begin(), e.name.end());
        records_.push_back(r);
    }
    return true;
}

bool ArchiveReader::checkTable(std::int64_t dataEnd) {
    if (records_.empty()) return false;
    const auto byId = [](const Record& a, const Record& b) {
        return a.id < b.id || (a.id == b.id && a.nameAt < b.nameAt);
    };
    if (!std::is_sorted(records_.begin(), records_.end(), byId))
        std::sort(records_.begin(), records_.end(), byId);
    // Of records sharing an id, the first in the table counts.
    records_.erase(std::unique(records_.begin(), records_.end(),
                               [](const Record& a, const Record& b) { return a.id == b.id; }),
                   records_.end());
    std::int64_t dataUsed = 0;
    for (Record& e : records_) {
        std::int32_t depth = 1;
        std::int32_t pathUnits = e.nameUnits;
        if (e.parentId != 0) {
            const Record* parent = record(e.parentId);
            if (parent == nullptr) return false;
            depth += parent->depth;
            pathUnits += parent->pathUnits + 1;
        }
        if (depth > format::kMaxEntryDepth || pathUnits > format::kMaxEntryPath) return false;
        e.depth = static_cast<std::uint16_t>(depth);
        e.pathUnits = static_cast<std::uint16_t>(pathUnits);
        // Data ranges lie in the data area, in id order, each after the one
        // before (gaps are fine); entries without data (dataSize <= 0) have none.
        if (e.dataSize > 0) {
            if (e.dataOffset < dataUsed || e.dataOffset + std::int64_t{e.dataSize} > dataEnd)
                return false;
            dataUsed = e.dataOffset + std::int64_t{e.dataSize};
        }
    }
    return true;
}

const ArchiveReader::Record* ArchiveReader::record(std::int32_t id) const {
    const auto found =
        std::lower_bound(records_.begin(), records_.end(), id,
                         [](const Record& e, std::int32_t wanted) { return e.id < wanted; });
    return found != records_.end() && found->id == id ? &*found : nullptr;
}

void ArchiveReader::copyRecord(const Record& r, ArchiveEntry& e) const {
    // Every field is set below; the name keeps its buffer from entry to entry.
    e.entryIv.fill(0);
    e.recordLength = r.recordLength;
    e.id = r.id;
    e.parentId = r.parentId;
    e.attributes = r.attributes;
    e.isFolder = (r.attributes & format::kFolderAttribute) != 0;
    e.dataOffset = r.dataOffset;
    e.dataSize = r.dataSize;
    e.modifiedTime = r.modifiedTime;
    e.sourceSize = r.sourceSize;
    e.compressionType = r.compressionType;
    e.cipherType = r.cipherType;
    e.keyBits = r.keyBits;
    e.formatVersion = r.formatVersion;
    e.ivLength = r.ivLength;
    e.nameLength = r.nameLength;
    std::copy(r.iv.begin(), r.iv.end(), e.entryIv.begin());
    const auto name = names_.begin() + static_cast<std::ptrdiff_t>(r.nameAt);
    e.name.assign(name, name + r.nameUnits);
}

bool ArchiveReader::nextEntry() {
    if (!open()) return false;
    entryBegun_ = false;
    inOrder_.reset();
    entryBegun_ = true;
    const Record* next = recordAfter(lastId_);
    if (next == nullptr) return false;
    copyRecord(*next, currentEntry_);
    lastId_ = next->id;
    return true;
}

std::u16string ArchiveReader::pathOf(std::int32_t id) const {
    // Up to the deepest folder shared with the path built last: entries in
    // id order mostly share all of it but their own name.
    std::vector<const Record*> down;
    const Record* at = record(id);
    while (at != nullptr) {
        const std::size_t level = at->depth - 1u;
        if (level < pathParts_.size() && pathParts_[level].first == at->id) break;
        down.push_back(at);
        at = at->parentId == 0 ? nullptr : record(at->parentId);
    }
    const std::size_t kept = at == nullptr ? 0 : at->depth;
    pathParts_.resize(kept);
    path_.resize(kept == 0 ? 0 : pathParts_.back().second);
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        if (!pathParts_.empty()) path_ += u'\\';
        const auto name = names_.begin() + static_cast<std::ptrdiff_t>((*it)->nameAt);
        path_.append(name, name + (*it)->nameUnits);
        pathParts_.emplace_back((*it)->id, path_.size());
    }
    return path_;
}

std::int64_t ArchiveReader::payloadBytes() const {
    std::int64_t total = 0;
    for (const Record& e : records_) {
        if ((e.attributes & format::kFolderAttribute) == 0 && e.dataSize > 0) total += e.dataSize;
    }
    return total;
}

std::u16string ArchiveReader::currentEntryPath() const {
    if (!isOpen_ || !entryBegun_) return {};
    if (record(currentEntry_.id) == nullptr) return currentEntry_.name;
    return pathOf(currentEntry_.id);
}

std::u16string ArchiveReader::entryPath(std::int32_t id) const {
    if (!isOpen_ || record(id) == nullptr) return {};
    return pathOf(id);
}

const ArchiveEntry* ArchiveReader::entry(std::int32_t id) {
    const Record* r = record(id);
    if (r == nullptr) return nullptr;
    copyRecord(*r, looked_);
    return &looked_;
}

bool ArchiveReader::extractFile(const std::u16string& target) {
    if (!isOpen_ || !entryBegun_) return false;
    StagedFile staged(target);
    return extractInto(staged);
}

bool ArchiveReader::extractFileInto(const Folder& folder, const std::u16string& name) {
    if (!isOpen_ || !entryBegun_) return false;
    StagedFile staged(folder, name);
    return extractInto(staged);
}

bool ArchiveReader::extractInto(StagedFile& staged) {
    if (!staged.isOpen()) return fail(ArchiveError::WriteFailed);
    if (!extractEntryData(staged.stream())) return false;
    // -1 stands for a time that could not be read when the file was added.
    if (currentEntry_.modifiedTime != -1) {
        staged.setModifiedTime(static_cast<std::int64_t>(currentEntry_.modifiedTime));
    }
    return staged.commit() || fail(ArchiveError::WriteFailed);
}

ArchiveReader::ArchiveReader(SecretText password) : ArchiveCore(std::move(password)) {}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::open() {
    if (isOpen_) return true;
    readAhead_.reset();
    records_.clear();
    names_.clear();
    path_.clear();
    pathParts_.clear();
    if (!openForReading()) {
        records_.clear();
        names_.clear();
        return false;
    }
    lastId_ = 0;
    isOpen_ = true;
    return true;
}

bool ArchiveReader::close() {
    readAhead_.reset();
    entryBegun_ = false;
    isOpen_ = false;
    return true;
}

void ArchiveReader::setThreadCount(unsigned count) {
    readAhead_.reset();  // it works on the workers' slots
    ArchiveCore::setThreadCount(count);
}

// The face's reading operations.
namespace {

const ArchiveEntry kNoEntry{};

}  // namespace

void Archive::attachReader(SecretText password) {
    auto reader = std::make_unique<ArchiveReader>(std::move(password));
    reader_ = reader.get();
    core_ = std::move(reader);
}

void Archive::setInput(std::istream& input) {
    if (reader_ != nullptr) reader_->setInput(input);
}

std::int64_t Archive::payloadBytes() const {
    return reader_ != nullptr ? reader_->payloadBytes() : 0;
}

bool Archive::nextEntry() { return reader_ != nullptr && reader_->nextEntry(); }

const ArchiveEntry& Archive::currentEntry() const {
    return reader_ != nullptr ? reader_->currentEntry() : kNoEntry;
}

std::u16string Archive::currentEntryPath() const {
    return reader_ != nullptr ? reader_->currentEntryPath() : std::u16string();
}

std::u16string Archive::entryPath(std::int32_t id) const {
    return reader_ != nullptr ? reader_->entryPath(id) : std::u16string();
}

const ArchiveEntry* Archive::entry(std::int32_t id) {
    return reader_ != nullptr ? reader_->entry(id) : nullptr;
}

bool Archive::extractFileInto(const Folder& folder, const std::u16string& name) {
    return reader_ != nullptr && reader_->extractFileInto(folder, name);
}

bool Archive::extractEntryData(std::ostream& out) {
    return reader_ != nullptr && reader_->extractEntryData(out);
}

Archive::DataStep Archive::beginEntryData(std::ostream& out) {
    return reader_ != nullptr ? reader_->beginEntryData(out) : DataStep::Failed;
}

Archive::DataStep Archive::continueEntryData(std::ostream& out, std::int64_t inputBytes) {
    return reader_ != nullptr ? reader_->continueEntryData(out, inputBytes) : DataStep::Failed;
}

}  // namespace otf
