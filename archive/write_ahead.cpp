// Small files in parallel: while one entry is written, the next ones are
// read on the caller's thread and compressed and encrypted by the workers,
// each whole in one slot from its own IV; their turn comes in walk order,
// and then they are begun, written and recorded exactly as the in-order path
// would, so the bytes are the one-thread bytes for the same IVs.
#include <algorithm>
#include <cstring>

#include "archive/archive_writer.h"
#include "archive/file_path.h"
#include "platform/filesystem.h"
#include "platform/system_error.h"

namespace otf {
namespace {

// Every unit of one entry, prefixed by its length as in the archive, into
// slot.output; slot.chain holds the entry's IV.
void compressAndEncrypt(CompressZlib& zlib, EncryptCamellia& cipher, EntrySlot& slot) {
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
bool readPieces(std::istream& in, EntrySlot& slot, std::size_t units) {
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

std::unique_ptr<FilesAhead> startFilesAhead(ArchiveWorkers& workers) {
    return std::make_unique<FilesAhead>(workers, [&workers](std::size_t worker, EntrySlot& slot) {
        ArchiveWorkers::Tools& tools = *workers.tools[worker];
        compressAndEncrypt(tools.zlib, tools.cipher, slot);
    });
}

void ArchiveWriter::drawEntryIv(std::uint8_t* iv, EncryptStrategy& cipher) {
    if (ivSource_) {
        ivSource_(iv, format::kCipherBlock);
        return;
    }
    cipher.generateIv();
    std::memcpy(iv, cipher.initialIv, format::kCipherBlock);
}

std::optional<WalkStep> ArchiveWriter::readAhead(const WalkItem& item, const FileStatus& status) {
    // Whatever the in-order path would refuse or report is left to it.
    const std::int64_t pieces = status.size / format::kUnitPiece + 1;
    if (status.size < 0 || pieces > static_cast<std::int64_t>(kAheadUnits) ||
        !isStorableEntryName(FilePath(item.path).name(), item.parentId == 0)) {
        return std::nullopt;
    }
    auto source = std::make_unique<AheadSource>(FilePath(item.path).nativeName());
    if (!source->file.isOpen()) return std::nullopt;
    const auto units = static_cast<std::size_t>(pieces);
    FilesAhead& ahead = *ahead_;
    const WalkStep before = writeAhead(ahead.budget - units);
    if (before == WalkStep::Stop) return before;

    AheadEntry entry;
    entry.path = item.path;
    entry.parentId = item.parentId;
    entry.status = status;
    entry.units = units;
    EntrySlot& slot = ahead.window.next();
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
    return before;
}

WalkStep ArchiveWriter::writeAhead(std::size_t room) {
    WalkStep written = WalkStep::Next;
    if (ahead_ == nullptr) return written;
    while (!ahead_->pending.empty() && (ahead_->units > room || ahead_->window.full())) {
        const WalkStep step = writeOldestAhead();
        if (step == WalkStep::Stop) return step;
        written = worse(written, step);
    }
    return written;
}

WalkStep ArchiveWriter::writeOldestAhead() {
    // Asked again in its turn: a stop is seen before the entry, as when
    // nothing is read ahead.
    if (!keepGoing()) return WalkStep::Stop;
    FilesAhead& ahead = *ahead_;
    AheadEntry entry = std::move(ahead.pending.front());
    ahead.pending.pop_front();
    ahead.units -= entry.units;
    const EntrySlot& slot = ahead.window.waitOldest();
    struct Release {
        EntryWindow& window;
        ~Release() { window.release(); }
    } release{ahead.window};
    if (beginEntryWith(entry.path, entry.parentId, entry.status) == -1) {
        return outputBroken_ ? WalkStep::Stop : WalkStep::Next;
    }
    if (progress_ != nullptr) progress_->beginItem(entry.path);
    const Written written = writeAheadUnits(entry, slot);
    if (written != Written::Ok) return leaveOutFile(entry.path, written, entry.systemError);
    // Stored as far as it was read, and said (as the in-order path does).
    if (entry.changed) {
        reportItem(entry.path, ItemProblem::ChangedWhileRead);
        return WalkStep::LeftOut;
    }
    return WalkStep::Next;
}

Written ArchiveWriter::writeAheadUnits(AheadEntry& entry, const EntrySlot& slot) {
    if (slot.outputLength < 0) return Written::Failed;  // a unit failed to compress or encrypt
    std::int64_t sourceBytes = 0;
    const std::uint8_t* unit = slot.output.data();
    for (std::int32_t at = 0; at < slot.inputLength; at += format::kUnitPiece) {
        const std::int32_t piece = std::min(format::kUnitPiece, slot.inputLength - at);
        const std::int32_t length = unitLengthAt(unit);
        sourceBytes += piece;
        const Written written = writeUnit(unit + format::kLengthPrefix, length);
        if (written != Written::Ok) return written;
        if (!advance(piece)) return Written::Failed;
        unit += format::kLengthPrefix + length;
    }
    ArchiveWorkers& workers = ahead_->workers;
    EncryptCamellia& caller = workers.tools[workers.caller()]->cipher;
    if (entry.rest != nullptr) {
        // The rest goes on from the last cipher block written.
        EncryptCamellia chain;
        chain.chaining = format::kCbc;
        chain.setPassword(password_);
        std::memcpy(chain.iv, unit - format::kCipherBlock, format::kCipherBlock);
        clearSystemError();
        Written written = writeUnitsInParallel(entry.rest->in, workers, chain, sourceBytes);
        if (written == Written::Ok && !entry.rest->buffer.healthy()) written = Written::Failed;
        if (written != Written::Ok) {
            entry.systemError = lastSystemError();
            return written;
        }
    } else {
        if (entry.readFailed) return Written::Failed;
        currentEntry_.sourceSize = static_cast<std::int32_t>(sourceBytes);
    }
    return finishEntryRecord(caller, slot.chain.data(), format::kZlib) ? Written::Ok
                                                                       : Written::Failed;
}

}  // namespace otf
