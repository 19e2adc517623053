// The reader: trailer, key block, password check and table at open, then
// each entry's units restored on demand.
#include <array>
#include <cstring>

#include "archive/archive_internal.h"
#include "archive/entry_name.h"
#include "archive/file_path.h"
#include "archive/record.h"
#include "otf/process_stream.h"
#include "platform/staged_file.h"

namespace otf {

std::int32_t Archive::readUnit(ProcessStream& chain, Bytes& buffer, std::int64_t& left,
                               std::uint8_t*& plain) {
    if (left <= 0) return 0;
    std::uint8_t prefix[format::kLengthPrefix];
    if (left < format::kLengthPrefix || !readExact(*input, prefix, format::kLengthPrefix)) {
        return -1;  // it ends in the middle
    }
    left -= format::kLengthPrefix;
    const std::int32_t unitLength = getI32(prefix);
    if (!isUnitLength(unitLength, left)) return -1;
    const std::int32_t length = chain.process(buffer.data(), unitLength, plain);
    if (length < 1 || input->gcount() != unitLength) return -1;
    left -= unitLength;
    return length;
}

bool Archive::openForReading() {
    error_ = ArchiveError::None;
    if (input == nullptr) return false;
    std::istream& in = *input;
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
    if (!readTable(static_cast<std::int32_t>(indexLength), indexIv.data())) {
        return fail(ArchiveError::Damaged);
    }
    return true;
}

bool Archive::readKeyBlock(std::int64_t offset, std::int32_t length, std::int64_t& indexOffset,
                           std::int64_t& indexLength, std::uint8_t* indexIv) {
    std::istream& in = *input;
    in.seekg(offset);
    if (!in) return false;
    ProcessInputStream source(&in);
    EncryptInputStream decryptor(&source, std::u16string(format::kFormatPassword),
                                 format::kCamellia, format::kReverse, format::kEcb);
    Bytes buffer(static_cast<std::size_t>(length));
    std::uint8_t* plain = nullptr;
    const std::int32_t plainLength = decryptor.process(buffer.data(), length, plain);
    if (plainLength < format::kKeyIvAt || in.gcount() != length) return false;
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

bool Archive::checkVerifier(std::int64_t indexOffset, const std::uint8_t* indexIv) {
    std::istream& in = *input;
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

bool Archive::readTable(std::int32_t indexLength, const std::uint8_t* indexIv) {
    // The stream stands right after the verifier block; the table follows.
    ProcessInputStream source(input);
    EncryptInputStream decryptor(&source, password_, indexIv, format::kCamellia, format::kReverse,
                                 format::kCbc);
    Bytes table;
    Bytes buffer(format::kReadBuffer);
    std::int64_t left = indexLength - format::kVerifierSize;
    for (;;) {
        std::uint8_t* plain = nullptr;
        const std::int32_t length = readUnit(decryptor, buffer, left, plain);
        if (length < 0) return false;
        if (length == 0) break;
        table.insert(table.end(), plain, plain + length);
    }
    return parseTable(table);
}

bool Archive::parseTable(const std::vector<std::uint8_t>& table) {
    std::size_t at = 0;
    while (at < table.size()) {
        ArchiveEntry e;
        const std::size_t used = parseRecord(table.data() + at, table.size() - at, e);
        if (used == 0) return false;
        at += used;

        // Parents come before their children, so ids below the child's rule out loops.
        if (e.id <= 0 || e.parentId < 0 || e.parentId >= e.id) return false;
        if (!isReadableEntryName(e.name, e.parentId == 0)) return false;
        entries_.emplace(e.id, std::move(e));
    }
    if (entries_.empty()) return false;
    for (const auto& [id, e] : entries_) {
        if (e.parentId != 0 && entries_.find(e.parentId) == entries_.end()) return false;
    }
    return true;
}

bool Archive::nextEntry() {
    if (mode_ != ArchiveMode::Read || !open()) return false;
    commitEntry();
    entryBegun_ = true;
    const auto next = entries_.upper_bound(lastId_);
    if (next == entries_.end()) return false;
    currentEntry_ = next->second;
    lastId_ = next->first;
    return true;
}

const std::u16string& Archive::pathOf(std::int32_t id) const {
    const auto known = paths_.find(id);
    if (known != paths_.end()) return known->second;
    // Ancestors first, each built once: parents have smaller ids (checked
    // at open), so this ends, and a deep tree costs one step an entry.
    std::vector<std::int32_t> missing{id};
    for (std::int32_t parent = entries_.at(id).parentId;
         parent != 0 && paths_.find(parent) == paths_.end();
         parent = entries_.at(parent).parentId) {
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const ArchiveEntry& e = entries_.at(*it);
        std::u16string path = e.parentId == 0 ? e.name : paths_.at(e.parentId) + u"\\" + e.name;
        paths_[*it] = FilePath::toBackslashes(std::move(path));
    }
    return paths_.at(id);
}

std::int64_t Archive::payloadBytes() const {
    std::int64_t total = 0;
    for (const auto& [id, e] : entries_) {
        if (!e.isFolder && e.dataSize > 0) total += e.dataSize;
    }
    return total;
}

std::u16string Archive::currentEntryPath() const {
    if (!isOpen_ || !entryBegun_) return {};
    if (entries_.find(currentEntry_.id) == entries_.end()) return currentEntry_.name;
    return pathOf(currentEntry_.id);
}

ArchiveEntry* Archive::entry(std::int32_t id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return nullptr;
    paths_.clear();  // the caller may rename it
    return &found->second;
}

bool Archive::extractFile(const std::u16string& target) {
    if (mode_ != ArchiveMode::Read || !isOpen_ || !entryBegun_) return false;
    StagedFile staged(target);
    return extractInto(staged);
}

bool Archive::extractFileInto(const Folder& folder, const std::u16string& name) {
    if (mode_ != ArchiveMode::Read || !isOpen_ || !entryBegun_) return false;
    StagedFile staged(folder, name);
    return extractInto(staged);
}

bool Archive::extractInto(StagedFile& staged) {
    if (!staged.isOpen()) return fail(ArchiveError::WriteFailed);
    if (!extractEntryData(staged.stream())) return false;
    // -1 stands for a time that could not be read when the file was added.
    if (currentEntry_.modifiedTime != -1) {
        staged.setModifiedTime(static_cast<std::int64_t>(currentEntry_.modifiedTime));
    }
    return staged.commit() || fail(ArchiveError::WriteFailed);
}

bool Archive::extractEntryData(std::ostream& out) {
    if (mode_ != ArchiveMode::Read || !isOpen_ || !entryBegun_ || input == nullptr) return false;
    error_ = ArchiveError::None;
    const ArchiveEntry& e = currentEntry_;
    if (e.dataSize <= 0) {
        // No units: an empty file, unless the record says it had content.
        return e.sourceSize <= 0 || fail(ArchiveError::Damaged);
    }
    if (e.dataOffset < 0 || static_cast<std::int64_t>(e.dataOffset) + e.dataSize > inputSize_) {
        return fail(ArchiveError::Damaged);
    }
    std::istream& in = *input;
    in.clear();
    in.seekg(e.dataOffset);
    if (!in) return fail(ArchiveError::Damaged);

    ProcessInputStream source(&in);
    EncryptInputStream decryptor(&source, password_, e.entryIv.data(), e.cipherType,
                                 format::kReverse, format::kCbc);
    CompressInputStream decompressor(&decryptor, e.compressionType);
    if (decryptor.strategy == nullptr || decompressor.strategy == nullptr) {
        return fail(ArchiveError::Damaged);
    }
    // The workers hold zlib and Camellia; the chain is the way for anything else.
    if (e.cipherType == format::kCamellia && e.compressionType == format::kZlib) {
        if (Workers* pool = workers())
            return extractUnitsInParallel(out, *pool, decryptor.strategy->iv);
    }
    Bytes buffer(format::kReadBuffer);
    std::int64_t left = e.dataSize;
    for (;;) {
        const std::int64_t before = left;
        std::uint8_t* plain = nullptr;
        const std::int32_t length = readUnit(decompressor, buffer, left, plain);
        if (length < 0) return fail(ArchiveError::Damaged);
        if (length == 0) break;
        out.write(reinterpret_cast<const char*>(plain), length);
        if (!out) return fail(ArchiveError::WriteFailed);
        if (!advance(before - left)) return false;
    }
    return true;
}

bool Archive::extractUnitsInParallel(std::ostream& out, Workers& workers, const std::uint8_t* iv) {
    UnitWindow window(
        *workers.pool, workers.slots, workers.caller(),
        [&workers](std::size_t worker, UnitSlot& slot) {
            Workers::Tools& tools = *workers.tools[worker];
            // CBC decryption needs only the previous unit's last ciphertext block.
            std::memcpy(tools.cipher.iv, slot.chain.data(), slot.chain.size());
            std::uint8_t* plain = nullptr;
            const std::int32_t count =
                tools.cipher.decrypt(slot.input.data(), slot.inputLength, plain);
            if (count < 1) return;
            const std::int32_t length = tools.zlib.decompress(plain, count, plain);
            if (length < 1) return;
            slot.output.swap(tools.zlib.output);  // zlib gets the slot's old buffer to fill next
            slot.outputLength = length;
        });
    std::istream& in = *input;
    std::array<std::uint8_t, format::kCipherBlock> chain{};
    std::memcpy(chain.data(), iv, chain.size());
    std::int64_t left = currentEntry_.dataSize;
    bool inputDone = false;
    for (;;) {
        // Read ahead until every slot is busy. A unit that cannot be read is
        // queued as failed, so that the ones before it are still written
        // first, as they would be one at a time.
        while (!inputDone && !window.full()) {
            if (left <= 0) {
                inputDone = true;
                break;
            }
            UnitSlot& slot = window.next();
            const std::int64_t before = left;
            std::uint8_t prefix[format::kLengthPrefix];
            bool sound =
                left >= format::kLengthPrefix && readExact(in, prefix, format::kLengthPrefix);
            std::int32_t unitLength = 0;
            if (sound) {
                left -= format::kLengthPrefix;
                unitLength = getI32(prefix);
                // Checked before anything is allocated or read for it.
                sound = isUnitLength(unitLength, left);
            }
            if (sound) {
                if (slot.input.size() < static_cast<std::size_t>(format::kReadBuffer)) {
                    slot.input.resize(format::kReadBuffer);
                }
                sound = readExact(in, slot.input.data(), unitLength);
            }
            if (!sound) {
                window.submit(false);
                inputDone = true;
                break;
            }
            left -= unitLength;
            slot.inputLength = unitLength;
            slot.consumed = before - left;
            slot.chain = chain;
            std::memcpy(chain.data(), slot.input.data() + unitLength - chain.size(), chain.size());
            if (left == 0 && window.empty()) {
                window.runHere();
            } else {
                window.submit();
            }
        }
        if (window.empty()) return true;
        UnitSlot& slot = window.waitOldest();
        if (slot.outputLength < 1) return fail(ArchiveError::Damaged);
        out.write(reinterpret_cast<const char*>(slot.output.data()), slot.outputLength);
        if (!out) return fail(ArchiveError::WriteFailed);
        if (!advance(slot.consumed)) return false;
        window.release();
    }
}

}  // namespace otf
