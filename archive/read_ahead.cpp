// Small entries in parallel on restore: while the caller restores one entry,
// the next small ones are read here and decrypted and inflated by the
// workers, each whole in one slot from its own IV; an entry's plaintext is
// written and counted only when the caller extracts that very entry, exactly
// as the in-order path would, and dropped unseen when it never does.
#include <algorithm>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/record.h"

namespace otf {
namespace {

// Every unit of one entry, as framed by `frameAhead` (each length, then its
// bytes), decrypted from slot.chain and inflated into slot.output, each
// plaintext after its length. A unit that fails ends it: the caller finds
// fewer plaintexts than units.
void decryptAndInflate(CompressZlib& zlib, EncryptCamellia& cipher, EntrySlot& slot) {
    std::memcpy(cipher.iv, slot.chain.data(), slot.chain.size());
    slot.output.clear();
    slot.outputLength = 0;
    for (std::int32_t at = 0; at < slot.inputLength;) {
        const std::int32_t unitLength = unitLengthAt(slot.input.data() + at);
        at += format::kLengthPrefix;
        std::uint8_t* plain = nullptr;
        const std::int32_t count = cipher.decrypt(slot.input.data() + at, unitLength, plain);
        at += unitLength;
        if (count < 1) return;
        const std::int32_t length = zlib.decompress(plain, count, plain);
        if (length < 1) return;
        appendUnitLength(slot.output, length);
        slot.output.insert(slot.output.end(), plain, plain + length);
        slot.outputLength = static_cast<std::int32_t>(slot.output.size());
    }
}

}  // namespace

std::size_t ArchiveReader::aheadUnits(const ArchiveEntry& e) const {
    // The record's sizes only bound what is read ahead; the units themselves
    // are checked as they are framed.
    if (e.isFolder || e.cipherType != format::kCamellia || e.compressionType != format::kZlib ||
        e.dataSize <= 0 || e.dataOffset < 0 || e.sourceSize < 0 ||
        std::int64_t{e.dataOffset} + e.dataSize > inputSize_) {
        return 0;
    }
    const auto units = static_cast<std::size_t>(e.sourceSize / format::kUnitPiece + 1);
    const std::int64_t most =
        static_cast<std::int64_t>(units) * (format::kLengthPrefix + format::kReadBuffer);
    return units <= kAheadUnits && e.dataSize <= most ? units : 0;
}

const ArchiveReader::Record* ArchiveReader::recordAfter(std::int32_t id) const {
    const auto next =
        std::upper_bound(records_.begin(), records_.end(), id,
                         [](std::int32_t after, const Record& e) { return after < e.id; });
    return next == records_.end() ? nullptr : &*next;
}

Filled ArchiveReader::fillAhead(EntrySlot& slot) {
    EntriesReadAhead& ahead = *readAhead_;
    for (const Record* r = recordAfter(ahead.lastId); r != nullptr; r = recordAfter(r->id)) {
        ArchiveEntry& e = ahead.looked;
        copyRecord(*r, e);
        if (e.isFolder || e.dataSize <= 0) {
            ahead.lastId = r->id;  // nothing to read
            continue;
        }
        // A large entry waits for its turn, and so does everything after it.
        const std::size_t units = aheadUnits(e);
        if (units == 0 || ahead.units + units > ahead.budget) return Filled::End;
        ahead.lastId = r->id;
        ahead.units += units;
        const bool framed = frameAhead(slot, units);
        ahead.pending.push_back({r->id, units, framed});
        return framed ? Filled::Unit : Filled::Failed;
    }
    return Filled::End;
}

bool ArchiveReader::frameAhead(EntrySlot& slot, std::size_t units) {
    const ArchiveEntry& e = readAhead_->looked;
    std::istream& in = *input_;
    // Entries follow each other in the data area: where the last one read
    // ahead ended, the stream stands already, and a seek would only cost a
    // system call and the stream's buffer.
    if (inputAt_ != e.dataOffset || !in.good()) {
        in.clear();
        in.seekg(e.dataOffset);
        if (!in) return false;
    }
    inputAt_ = -1;
    // Grown, never shrunk: clearing would have each entry's bytes zeroed first.
    if (slot.input.size() < static_cast<std::size_t>(e.dataSize)) {
        slot.input.resize(static_cast<std::size_t>(e.dataSize));
    }
    std::int64_t left = e.dataSize;
    std::uint8_t* at = slot.input.data();
    for (std::size_t unit = 0; left > 0; ++unit) {
        std::int32_t unitLength = 0;
        // More units than the record's size allows: the in-order path reads it.
        if (unit == units || !readUnitLength(in, left, unitLength)) return false;
        putUnitLength(at, unitLength);
        at += format::kLengthPrefix;
        if (!readExact(in, at, unitLength)) return false;
        at += unitLength;
        left -= unitLength;
    }
    slot.inputLength = static_cast<std::int32_t>(at - slot.input.data());
    inputAt_ = std::int64_t{e.dataOffset} + e.dataSize;
    std::copy(e.entryIv.begin(), e.entryIv.begin() + format::kCipherBlock, slot.chain.begin());
    return true;
}

Finished ArchiveReader::writeAheadPlain(const EntrySlot& slot, std::ostream& out) {
    std::int32_t written = 0;  // of slot.output
    for (std::int32_t at = 0; at < slot.inputLength;) {
        const std::int32_t unitLength = unitLengthAt(slot.input.data() + at);
        at += format::kLengthPrefix + unitLength;
        // Fewer plaintexts than units: this one failed, as it would in order.
        if (slot.outputLength < 0 || written >= slot.outputLength) {
            fail(slot.outOfMemory ? ArchiveError::OutOfMemory : ArchiveError::Damaged);
            return Finished::Failed;
        }
        const std::int32_t length = unitLengthAt(slot.output.data() + written);
        written += format::kLengthPrefix;
        if (!writeEntryPiece(out, slot.output.data() + written, length)) return Finished::Failed;
        written += length;
        if (!advance(format::kLengthPrefix + unitLength)) return Finished::Failed;
    }
    return Finished::Done;
}

void ArchiveReader::dropOldestAhead() {
    EntriesReadAhead& ahead = *readAhead_;
    ahead.window.waitOldest();
    ahead.window.release();
    ahead.units -= ahead.pending.front().units;
    ahead.pending.pop_front();
}

ArchiveReader::AheadRead ArchiveReader::extractAhead(std::ostream& out, ArchiveWorkers& workers) {
    if (readAhead_ == nullptr) {
        readAhead_ = std::make_unique<EntriesReadAhead>(
            workers, [&workers](std::size_t worker, EntrySlot& slot) {
                ArchiveWorkers::Tools& tools = *workers.tools[worker];
                decryptAndInflate(tools.zlib, tools.cipher, slot);
            });
        // Restoring a file costs the caller more than its entry costs a
        // worker: entries are ready long before their turn.
        readAhead_->window.wakeInBatches();
    }
    EntriesReadAhead& ahead = *readAhead_;
    const std::int32_t id = currentEntry_.id;
    // Entries read ahead that the caller passed over are dropped unwritten.
    while (!ahead.pending.empty() && ahead.pending.front().id < id) dropOldestAhead();
    if (ahead.pending.empty()) {
        if (id <= ahead.lastId) return AheadRead::InOrder;  // extracted once already
        ahead.lastId = id - 1;
    } else if (ahead.pending.front().id != id) {
        return AheadRead::InOrder;
    }
    bool reached = false;
    bool inOrder = false;
    const auto fill = [this](EntrySlot& slot) { return fillAhead(slot); };
    const auto finish = [&](EntrySlot& slot) {
        reached = true;
        inOrder = !ahead.pending.front().framed;
        return inOrder ? Finished::Done : writeAheadPlain(slot, out);
    };
    const bool ok = runInOrder(ahead.window, fill, finish);
    if (!reached) return AheadRead::InOrder;
    dropOldestAhead();
    if (inOrder) return AheadRead::InOrder;
    return ok ? AheadRead::Done : AheadRead::Failed;
}

}  // namespace otf
