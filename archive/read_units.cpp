// The reader's unit loop: an entry's units restored in order on the caller,
// a piece at a time for the page, or by the workers. Every restored byte
// passes here (the page builds it for speed, cmake/VallixPageSpeed.cmake).
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "archive/archive_reader.h"
#include "archive/record.h"
#include "otf/process_stream.h"

namespace otf {

std::int32_t ArchiveReader::readUnit(ProcessStream& chain, Bytes& buffer, std::int64_t& left,
                                     std::uint8_t*& plain) {
    if (left <= 0) return 0;
    std::int32_t unitLength = 0;
    if (!readUnitLength(*input_, left, unitLength)) return -1;
    const std::int32_t length = chain.process(buffer.data(), unitLength, plain);
    if (length < 1 || input_->gcount() != unitLength) return -1;
    left -= unitLength;
    return length;
}

bool ArchiveReader::extractEntryData(std::ostream& out) {
    DataStep step = beginEntryData(out);
    while (step == DataStep::More)
        step = continueEntryData(out, std::numeric_limits<std::int64_t>::max());
    return step == DataStep::Done;
}

Archive::DataStep ArchiveReader::beginEntryData(std::ostream& out) {
    inOrder_.reset();
    const auto ended = [](bool ok) { return ok ? DataStep::Done : DataStep::Failed; };
    if (!isOpen_ || !entryBegun_ || input_ == nullptr) {
        return DataStep::Failed;
    }
    error_ = ArchiveError::None;
    entryWritten_ = 0;
    const ArchiveEntry& e = currentEntry_;
    if (e.dataSize <= 0) {
        // No units: an empty file, unless the record says it had content.
        return ended(e.sourceSize <= 0 || fail(ArchiveError::Damaged));
    }
    if (e.dataOffset < 0 || static_cast<std::int64_t>(e.dataOffset) + e.dataSize > inputSize_) {
        return ended(fail(ArchiveError::Damaged));
    }
    // Small entries come from the read-ahead, unless it leaves one to the
    // in-order path below.
    if (aheadUnits(e) != 0) {
        if (ArchiveWorkers* pool = workers()) {
            const AheadRead read = extractAhead(out, *pool);
            if (read != AheadRead::InOrder)
                return ended(read == AheadRead::Done && entryComplete());
        }
    }
    std::istream& in = *input_;
    inputAt_ = -1;
    in.clear();
    in.seekg(e.dataOffset);
    if (!in) return ended(fail(ArchiveError::Damaged));

    // The workers hold zlib and Camellia, and start from the record's IV
    // without a chain of their own (its cipher's key schedule, its buffers);
    // the chain is the way for anything else, and for a record without an
    // IV, which the chain's own IV stands in for.
    if (e.cipherType == format::kCamellia && e.compressionType == format::kZlib &&
        e.entryIv[0] != 0) {
        if (ArchiveWorkers* pool = workers()) {
            return ended(extractUnitsInParallel(out, *pool, e.entryIv.data()) && entryComplete());
        }
    }
    auto chain = std::make_unique<InOrderRead>(in, password_, e);
    if (chain->decryptor.strategy == nullptr || chain->decompressor.strategy == nullptr) {
        return ended(fail(ArchiveError::Damaged));
    }
    if (e.cipherType == format::kCamellia && e.compressionType == format::kZlib) {
        if (ArchiveWorkers* pool = workers()) {
            return ended(extractUnitsInParallel(out, *pool, chain->decryptor.strategy->iv) &&
                         entryComplete());
        }
    }
    inOrder_ = std::move(chain);
    return DataStep::More;
}

Archive::DataStep ArchiveReader::continueEntryData(std::ostream& out, std::int64_t inputBytes) {
    if (!inOrder_) return DataStep::Failed;
    InOrderRead& chain = *inOrder_;
    const std::int64_t stop = chain.left - std::min(inputBytes, chain.left);
    DataStep step = DataStep::More;
    while (step == DataStep::More && chain.left > stop) {
        const std::int64_t before = chain.left;
        std::uint8_t* plain = nullptr;
        const std::int32_t length = readUnit(chain.decompressor, chain.buffer, chain.left, plain);
        if (length <= 0) {  // bytes are left here, so 0 cannot come either
            fail(ArchiveError::Damaged);
            step = DataStep::Failed;
        } else if (!writeEntryPiece(out, plain, length) || !advance(before - chain.left)) {
            step = DataStep::Failed;
        }
    }
    if (step == DataStep::More && chain.left <= 0) {
        step = entryComplete() ? DataStep::Done : DataStep::Failed;
    }
    if (step != DataStep::More) inOrder_.reset();
    return step;
}

bool ArchiveReader::writeEntryPiece(std::ostream& out, const std::uint8_t* data,
                                    std::int32_t length) {
    // The record's size is what the list showed and the progress counts:
    // data that runs on past it belongs to no file.
    if (entryWritten_ + length > currentEntry_.sourceSize) return fail(ArchiveError::Damaged);
    out.write(reinterpret_cast<const char*>(data), length);
    if (!out) return fail(ArchiveError::WriteFailed);
    entryWritten_ += length;
    return true;
}

bool ArchiveReader::entryComplete() {
    return entryWritten_ == currentEntry_.sourceSize || fail(ArchiveError::Damaged);
}

bool ArchiveReader::extractUnitsInParallel(std::ostream& out, ArchiveWorkers& workers,
                                           const std::uint8_t* iv) {
    UnitWindow window(
        *workers.pool, workers.slots, workers.caller(),
        [&workers](std::size_t worker, UnitSlot& slot) {
            ArchiveWorkers::Tools& tools = *workers.tools[worker];
            // CBC decryption needs only the previous unit's last ciphertext block.
            std::memcpy(tools.cipher.iv, slot.chain.data(), slot.chain.size());
            std::uint8_t* plain = nullptr;
            const std::int32_t count =
                tools.cipher.decrypt(slot.input.data(), slot.inputLength, plain);
            if (count < 1) return;
            const std::int32_t length = tools.zlib.decompress(plain, count, plain);
            if (length < 1) return;
            slot.output.swap(tools.zlib.output);  // swapped, not copied: see unit_pipeline.h
            slot.outputLength = length;
        });
    std::istream& in = *input_;
    std::array<std::uint8_t, format::kCipherBlock> chain{};
    std::memcpy(chain.data(), iv, chain.size());
    std::int64_t left = currentEntry_.dataSize;
    const auto fill = [&](UnitSlot& slot) {
        if (left <= 0) return Filled::End;
        const std::int64_t before = left;
        std::int32_t unitLength = 0;
        if (!readUnitLength(in, left, unitLength)) return Filled::Failed;
        if (slot.input.size() < static_cast<std::size_t>(format::kReadBuffer)) {
            slot.input.resize(format::kReadBuffer);
        }
        if (!readExact(in, slot.input.data(), unitLength)) return Filled::Failed;
        left -= unitLength;
        slot.inputLength = unitLength;
        slot.consumed = before - left;
        slot.chain = chain;
        std::memcpy(chain.data(), slot.input.data() + unitLength - chain.size(), chain.size());
        return left == 0 ? Filled::LastUnit : Filled::Unit;
    };
    const auto finish = [&](UnitSlot& slot) {
        if (slot.outputLength < 1) {
            fail(slot.outOfMemory ? ArchiveError::OutOfMemory : ArchiveError::Damaged);
            return Finished::Failed;
        }
        if (!writeEntryPiece(out, slot.output.data(), slot.outputLength)) return Finished::Failed;
        return advance(slot.consumed) ? Finished::Next : Finished::Failed;
    };
    // A unit that cannot be read is met, as a failure, after the units before it.
    return runInOrder(window, fill, finish);
}

}  // namespace otf
