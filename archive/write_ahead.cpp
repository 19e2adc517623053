// Small files in parallel: while one entry is written, the next ones are
// read on the caller's thread and compressed and encrypted by the workers,
// each whole in one slot from its own IV; their turn comes in walk order,
// and then they are begun, written and recorded exactly as the in-order path
// would, so the bytes are the one-thread bytes for the same IVs.
#include <algorithm>
#include <cstring>

#include "archive/archive_internal.h"
#include "archive/file_path.h"
#include "platform/filesystem.h"
#include "platform/system_error.h"

namespace otf {
namespace {

// Every unit of one entry, prefixed by its length as in the archive, into
// slot.output; slot.chain holds the entry's IV.
void compressAndEncrypt(CompressZlib& zlib, EncryptCamellia& cipher, UnitSlot& slot) {
    std::memcpy(cipher.iv, slot.chain.data(), slot.chain.size());
    slot.output.clear();
    for (std::int32_t at = 0; at < slot.inputLength; at += format::kUnitPiece) {
        const std::int32_t piece = std::min(format::kUnitPiece, slot.inputLength - at);
        std::uint8_t* packed = nullptr;
        const std::int32_t length = zlib.compress(slot.input.data() + at, piece, packed);
        if (length < 0) return;
        std::uint8_t* unit = nullptr;
        const std::int32_t sealed = cipher.encrypt(packed, length, unit);
        if (sealed <= 0) return;
        appendUnitLength(slot.output, sealed);
        slot.output.insert(slot.output.end(), unit, unit + sealed);
    }
    slot.outputLength = static_cast<std::int32_t>(slot.output.size());
}

// Reads as the in-order path does, a unit's piece at a time until a short
// read, into at most `units` pieces; true when the file ended.
bool readPieces(std::istream& in, UnitSlot& slot, std::size_t units) {
    const std::size_t capacity = units * static_cast<std::size_t>(format::kUnitPiece);
    if (slot.input.size() < capacity) slot.input.resize(capacity);
    slot.inputLength = 0;
    while (static_cast<std::size_t>(slot.inputLength) < capacity) {
        in.read(reinterpret_cast<char*>(slot.input.data() + slot.inputLength), format::kUnitPiece);
        const auto got = static_cast<std::int32_t>(in.gcount());
        slot.inputLength += got;
        if (got < format::kUnitPiece) return true;
    }
    return false;
}

}  // namespace

bool changedSince(const std::u16string& path, const FileStatus& before) {
    FileStatus after;
    return readFileStatus(FilePath(path).nativeName(), after) != StatusResult::Ok ||
           after.size != before.size || after.modifiedTime != before.modifiedTime;
}

Archive::EntriesAhead::EntriesAhead(Workers& workers)
    : workers(workers),
      budget(workers.slots.size()),
      window(*workers.pool, workers.entrySlots, workers.caller(),
             [&workers](std::size_t worker, UnitSlot& slot) {
                 Workers::Tools& tools = *workers.tools[worker];
                 compressAndEncrypt(tools.zlib, tools.cipher, slot);
             }) {}

void Archive::drawEntryIv(std::uint8_t* iv, EncryptStrategy& cipher) {
    if (ivSourceForTests) {
        ivSourceForTests(iv, format::kCipherBlock);
        return;
    }
    cipher.generateIv();
    std::memcpy(iv, cipher.initialIv, format::kCipherBlock);
}

Archive::AheadStep Archive::readAhead(const WalkItem& item, const FileStatus& status,
                                      bool& complete) {
    // Whatever the in-order path would refuse or report is left to it.
    const std::int64_t pieces = status.size / format::kUnitPiece + 1;
    if (status.size < 0 || pieces > static_cast<std::int64_t>(kAheadUnits) ||
        !isStorableEntryName(FilePath(item.path).name(), item.parentId == 0)) {
        return AheadStep::Pass;
    }
    auto source = std::make_unique<AheadSource>(FilePath(item.path).nativeName());
    if (!source->file.isOpen()) return AheadStep::Pass;
    const auto units = static_cast<std::size_t>(pieces);
    EntriesAhead& ahead = *ahead_;
    if (!writeAhead(ahead.budget - units, complete)) return AheadStep::End;

    AheadEntry entry;
    entry.path = item.path;
    entry.parentId = item.parentId;
    entry.status = status;
    entry.units = units;
    UnitSlot& slot = ahead.window.next();
    // IVs are drawn in walk order, as the in-order path draws them.
    drawEntryIv(slot.chain.data(), ahead.workers.tools[ahead.workers.caller()]->cipher);
    clearSystemError();
    if (readPieces(source->in, slot, units)) {
        // A read error looks like the end of the file: the entry is dropped
        // in its turn.
        entry.readFailed = source->in.bad() || !source->buffer.healthy();
        if (entry.readFailed) entry.systemError = lastSystemError();
        entry.changed = !entry.readFailed && changedSince(item.path, status);
    } else {
        entry.rest = std::move(source);  // it grew: the rest is read in its turn
        entry.changed = true;
    }
    ahead.pending.push_back(std::move(entry));
    ahead.units += units;
    ahead.window.submit();
    return AheadStep::Queued;
}

bool Archive::writeAhead(std::size_t room, bool& complete) {
    if (ahead_ == nullptr) return true;
    while (!ahead_->pending.empty() && (ahead_->units > room || ahead_->window.full())) {
        if (!writeOldestAhead(complete)) return false;
    }
    return true;
}

bool Archive::writeOldestAhead(bool& complete) {
    // Asked again in its turn: a stop is seen before the entry, as when
    // nothing is read ahead.
    if (!keepGoing()) return false;
    EntriesAhead& ahead = *ahead_;
    AheadEntry entry = std::move(ahead.pending.front());
    ahead.pending.pop_front();
    ahead.units -= entry.units;
    const UnitSlot& slot = ahead.window.waitOldest();
    struct Release {
        UnitWindow& window;
        ~Release() { window.release(); }
    } release{ahead.window};
    if (beginEntryWith(entry.path, entry.parentId, entry.status) == -1) return !outputBroken_;
    if (progress != nullptr) progress->beginItem(entry.path);
    if (!writeAheadUnits(entry, slot)) return leaveOutFile(entry.path, entry.systemError, complete);
    // Stored as far as it was read, and said (as the in-order path does).
    if (entry.changed) {
        reportItem(entry.path, ItemProblem::ChangedWhileRead);
        complete = false;
    }
    return true;
}

bool Archive::writeAheadUnits(AheadEntry& entry, const UnitSlot& slot) {
    if (slot.outputLength < 0) return false;  // a unit failed to compress or encrypt
    std::int64_t sourceBytes = 0;
    const std::uint8_t* unit = slot.output.data();
    for (std::int32_t at = 0; at < slot.inputLength; at += format::kUnitPiece) {
        const std::int32_t piece = std::min(format::kUnitPiece, slot.inputLength - at);
        const std::int32_t length = unitLengthAt(unit);
        sourceBytes += piece;
        if (!writeUnit(unit + format::kLengthPrefix, length) || !advance(piece)) return false;
        unit += format::kLengthPrefix + length;
    }
    Workers& workers = ahead_->workers;
    EncryptCamellia& caller = workers.tools[workers.caller()]->cipher;
    if (entry.rest != nullptr) {
        // The rest goes on from the last cipher block written.
        EncryptCamellia chain;
        chain.chaining = format::kCbc;
        chain.setPassword(password_);
        std::memcpy(chain.iv, unit - format::kCipherBlock, format::kCipherBlock);
        clearSystemError();
        if (!writeUnitsInParallel(entry.rest->in, workers, chain, sourceBytes) ||
            !entry.rest->buffer.healthy()) {
            entry.systemError = lastSystemError();
            return false;
        }
    } else {
        if (entry.readFailed) return false;
        currentEntry_.sourceSize = static_cast<std::int32_t>(sourceBytes);
    }
    return finishEntryRecord(caller, slot.chain.data(), format::kZlib);
}

}  // namespace otf
