// The writer: entries' units in the data area, then index, key block and
// trailer when the archive is closed.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <streambuf>

#include "archive/archive_writer.h"
#include "archive/entry_name.h"
#include "archive/file_path.h"
#include "archive/record.h"
#include "otf/process_stream.h"
#include "platform/filesystem.h"

namespace otf {
namespace {

// The table's bytes as a stream, a piece at a time, so that writing the
// index holds no second copy of the table.
class TableSource : public std::streambuf {
  public:
    explicit TableSource(const std::deque<std::uint8_t>& table)
        : table_(table), piece_(format::kUnitPiece) {}

  protected:
    int_type underflow() override {
        if (at_ >= table_.size()) return traits_type::eof();
        const std::size_t n = std::min(piece_.size(), table_.size() - at_);
        std::copy_n(table_.begin() + static_cast<std::ptrdiff_t>(at_), n, piece_.begin());
        at_ += n;
        setg(piece_.data(), piece_.data(), piece_.data() + n);
        return traits_type::to_int_type(piece_[0]);
    }

  private:
    const std::deque<std::uint8_t>& table_;
    std::vector<char> piece_;
    std::size_t at_ = 0;
};

// One entry's CBC chain over a UnitWindow's slots. The format makes it
// serial (each unit starts from the last block of the one before), but not
// bound to a thread: unit k is encrypted as soon as it is compressed and
// unit k-1 is encrypted, by the thread that finished the later of the two,
// which goes on down the chain while the next units are ready. So the
// caller only writes, and the bytes are those of the one-thread chain.
// Slots pass from the caller (reuse) to the compressing task (compressed)
// to the chain, and back to the caller once sealed; all under mutex_.
class UnitChain {
  public:
    static constexpr std::int32_t kSealFailed = -2;  // outputLength of a unit not encrypted

    UnitChain(std::size_t slots, EncryptCamellia& cipher) : states_(slots), cipher_(cipher) {}

    // The caller fills the slot for its next unit.
    void reuse(std::vector<UnitSlot>& slots, const UnitSlot& slot) {
        const std::lock_guard<std::mutex> lock(mutex_);
        states_[indexOf(slots, slot)] = State::Free;
    }

    // The end of a unit's compression (failed ones too): the chain takes it
    // on if it is the next, carried on this thread as far as it is ready.
    void compressed(std::vector<UnitSlot>& slots, const UnitSlot& slot) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t index = indexOf(slots, slot);
        states_[index] = State::Compressed;
        if (running_ || index != next_) return;
        running_ = true;
        while (states_[next_] == State::Compressed) {
            UnitSlot& unit = slots[next_];
            lock.unlock();
            seal(unit);
            lock.lock();
            states_[next_] = State::Sealed;
            next_ = (next_ + 1) % states_.size();
            sealed_.notify_all();
        }
        running_ = false;
    }

    // Waits until the slot's unit is through the chain, running `help`
    // (true when it did something) meanwhile; false for a unit whose work
    // never ran (the pool could not take it).
    template <typename Help>
    bool waitSealed(std::vector<UnitSlot>& slots, const UnitSlot& slot, Help&& help) {
        const std::size_t index = indexOf(slots, slot);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (states_[index] == State::Free) return false;
            if (states_[index] == State::Sealed) return true;
            lock.unlock();
            const bool helped = help();
            lock.lock();
            // A compressed unit is sealed by the chain running now.
            if (!helped) {
                sealed_.wait(lock, [&] { return states_[index] != State::Compressed; });
            }
        }
    }

  private:
    enum class State : std::uint8_t { Free, Compressed, Sealed };

    static std::size_t indexOf(std::vector<UnitSlot>& slots, const UnitSlot& slot) {
        return static_cast<std::size_t>(&slot - slots.data());
    }

    // Encrypts the unit in place of its compressed bytes; once a unit
    // failed, what follows it is never written and is left as it is.
    void seal(UnitSlot& unit) {
        if (broken_) return;
        if (unit.outputLength < 0) {
            broken_ = true;
            return;
        }
        try {
            std::uint8_t* sealed = nullptr;
            const std::int32_t length =
                cipher_.encrypt(unit.output.data(), unit.outputLength, sealed);
            if (length > 0) unit.output.swap(cipher_.output);  // as zlib's, see unit_pipeline.h
            unit.outputLength = length < 0 ? kSealFailed : length;
        } catch (...) {
            unit.outputLength = kSealFailed;
        }
        broken_ = unit.outputLength == kSealFailed;
    }

    std::mutex mutex_;
    std::condition_variable sealed_;
    std::vector<State> states_;
    std::size_t next_ = 0;  // the slot of the unit the chain takes next
    bool running_ = false;
    bool broken_ = false;  // the chain's own: only the running thread touches it
    EncryptCamellia& cipher_;
};

}  // namespace

std::int64_t ArchiveWriter::outputPosition() {
    if (output_ == nullptr || !*output_) return -1;
    return static_cast<std::int64_t>(output_->tellp());
}

Written ArchiveWriter::writeBytes(const void* data, std::int64_t size) {
    if (outputBroken_) return Written::Failed;
    const std::int64_t position = outputPosition();
    if (position < 0) {
        outputBroken_ = true;
        fail(ArchiveError::WriteFailed);
        return Written::Failed;
    }
    // Offsets are 32-bit: refuse to grow the archive to 2^31 bytes.
    if (position + size > format::kMaxFileOffset) return Written::TooLarge;
    output_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    wroteAnything_ = true;
    if (!*output_) {
        outputBroken_ = true;
        fail(ArchiveError::WriteFailed);
        return Written::Failed;
    }
    return Written::Ok;
}

Written ArchiveWriter::writeUnit(const std::uint8_t* data, std::int32_t length) {
    std::uint8_t prefix[format::kLengthPrefix];
    putUnitLength(prefix, length);
    const std::int64_t position = outputPosition();
    if (position < 0) return Written::Failed;
    if (position + format::kLengthPrefix + length > format::kMaxFileOffset)
        return Written::TooLarge;
    const Written written = writeBytes(prefix, sizeof prefix);
    return written == Written::Ok ? writeBytes(data, length) : written;
}

Written ArchiveWriter::writeUnits(ProcessStream& chain, bool prefixed, std::istream* source) {
    Bytes buffer(format::kUnitPiece + 1);
    std::int64_t sourceBytes = 0;
    for (;;) {
        std::uint8_t* unit = nullptr;
        const std::int32_t length = chain.process(buffer.data(), format::kUnitPiece, unit);
        if (length < 0) return Written::Failed;  // the unit failed to compress or encrypt
        if (length == 0) break;
        if (source != nullptr) {
            sourceBytes += source->gcount();
            if (sourceBytes > format::kMaxFileOffset) return Written::TooLarge;  // it grew
        }
        const Written written = prefixed ? writeUnit(unit, length) : writeBytes(unit, length);
        if (written != Written::Ok) return written;
        if (source != nullptr && !advance(source->gcount())) return Written::Failed;
    }
    if (source == nullptr) return Written::Ok;
    // A read error looks like the end of the file to the chain.
    if (source->bad()) return Written::Failed;
    currentEntry_.sourceSize = static_cast<std::int32_t>(sourceBytes);
    return Written::Ok;
}

Written ArchiveWriter::writeUnitsInParallel(std::istream& source, ArchiveWorkers& workers,
                                            EncryptCamellia& cipher, std::int64_t sourceBytes) {
    // The entry's CBC chain runs on whichever thread is at hand, unit after
    // unit: declared before the window, so that it outlives every task.
    UnitChain chain(workers.slots.size(), cipher);
    UnitWindow window(*workers.pool, workers.slots, workers.caller(),
                      [&workers, &chain](std::size_t worker, UnitSlot& slot) {
                          CompressZlib& zlib = workers.tools[worker]->zlib;
                          std::uint8_t* unused = nullptr;
                          const std::int32_t length =
                              zlib.compress(slot.input.data(), slot.inputLength, unused);
                          if (length >= 0) {
                              // Swapped, not copied: see unit_pipeline.h.
                              slot.output.swap(zlib.output);
                              slot.outputLength = length;
                          }
                          chain.compressed(workers.slots, slot);
                      });
    const auto fill = [&source, &chain, &workers](UnitSlot& slot) {
        chain.reuse(workers.slots, slot);
        if (slot.input.size() < static_cast<std::size_t>(format::kUnitPiece)) {
            slot.input.resize(format::kUnitPiece);
        }
        source.read(reinterpret_cast<char*>(slot.input.data()), format::kUnitPiece);
        slot.inputLength = static_cast<std::int32_t>(source.gcount());
        if (slot.inputLength == 0) return Filled::End;
        // A short read is the end of the file.
        return slot.inputLength < format::kUnitPiece ? Filled::LastUnit : Filled::Unit;
    };
    Written refused = Written::Failed;  // why a unit did not go out
    const auto finish = [&](UnitSlot& slot) {
        // A unit the pool could not take is never compressed nor sealed.
        // Meanwhile this window's queued units are worked on here.
        const bool reached = chain.waitSealed(
            workers.slots, slot, [&] { return workers.pool->runOne(&window, workers.caller()); });
        // The unit failed to compress (or the pool could not take it).
        if (!reached || slot.outputLength == -1) return Finished::Failed;
        sourceBytes += slot.inputLength;
        if (sourceBytes > format::kMaxFileOffset) {
            refused = Written::TooLarge;  // it grew past what a record holds
            return Finished::Failed;
        }
        if (slot.outputLength == UnitChain::kSealFailed) return Finished::Failed;
        if (slot.outputLength == 0) return Finished::Done;
        refused = writeUnit(slot.output.data(), slot.outputLength);
        if (refused != Written::Ok) return Finished::Failed;
        refused = Written::Failed;
        return advance(slot.inputLength) ? Finished::Next : Finished::Failed;
    };
    if (!runInOrder(window, fill, finish)) return refused;
    // A read error looks like the end of the file here too.
    if (source.bad()) return Written::Failed;
    currentEntry_.sourceSize = static_cast<std::int32_t>(sourceBytes);
    return Written::Ok;
}

std::int32_t ArchiveWriter::beginEntry(const std::u16string& path, std::int32_t parentId) {
    FileStatus status;
    if (readFileStatus(FilePath(path).nativeName(), status) != StatusResult::Ok) {
        status = FileStatus{};
        status.modifiedTime = -1;
        status.size = -1;
    }
    return beginEntryWith(path, parentId, status);
}

bool ArchiveWriter::fitsTree(const std::u16string& name, std::int32_t parentId) const {
    // What a reader refuses (format.h) is never written.
    std::int64_t depth = 1;
    std::int64_t pathUnits = static_cast<std::int64_t>(name.size());
    if (parentId > 0 && static_cast<std::size_t>(parentId) <= spots_.size()) {
        const TreeSpot& parent = spots_[static_cast<std::size_t>(parentId) - 1];
        if (parent.depth != 0) {
            depth += parent.depth;
            pathUnits += 1 + parent.pathUnits;
        }
    }
    return depth <= format::kMaxEntryDepth && pathUnits <= format::kMaxEntryPath;
}

std::int32_t ArchiveWriter::beginEntryWith(const std::u16string& path, std::int32_t parentId,
                                           const FileStatus& status) {
    if (!open() || !commitEntry()) return -1;
    const std::int64_t position = outputPosition();
    if (outputBroken_ || position < 0 || position > format::kMaxFileOffset) {
        outputBroken_ = true;
        fail(ArchiveError::WriteFailed);
        return -1;
    }
    const FilePath item(path);
    // Names a record cannot carry (or a reader would refuse) are left out,
    // and a folder's contents with it.
    if (!isStorableEntryName(item.name(), parentId == 0) || !fitsTree(item.name(), parentId)) {
        skippedInvalidNames_ = true;
        reportItem(path, ItemProblem::InvalidName);
        return -1;
    }
    ++lastId_;
    currentEntry_ = ArchiveEntry{};
    currentEntry_.id = lastId_;
    currentEntry_.parentId = parentId;
    currentEntry_.isFolder = status.isFolder;
    currentEntry_.dataOffset = static_cast<std::int32_t>(position);
    currentEntry_.dataSize = -currentEntry_.dataOffset;
    // A time a record cannot hold is stored at the nearer end of its range
    // (wrapping would turn 2040 into 1903), and the item says so.
    std::int64_t modified = status.modifiedTime;
    if (modified < format::kMinModifiedTime || modified > format::kMaxModifiedTime) {
        modified = std::clamp(modified, format::kMinModifiedTime, format::kMaxModifiedTime);
        reportItem(path, ItemProblem::TimeClamped);
    }
    currentEntry_.modifiedTime = static_cast<std::int32_t>(modified);
    currentEntry_.sourceSize = status.isFolder ? 0
                               : (status.size < 0 || status.size > format::kMaxFileOffset)
                                   ? -1
                                   : static_cast<std::int32_t>(status.size);
    currentEntry_.formatVersion = versionBytes_;
    currentEntry_.name = item.name();
    currentEntry_.nameLength = static_cast<std::int16_t>(currentEntry_.name.size());
    entryBegun_ = true;
    return lastId_;
}

Written ArchiveWriter::writeEntryData(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::beg);
    if (!entryBegun_ || !in || outputBroken_) return Written::Failed;

    if (ivSource_ && currentEntry_.entryIv[0] == 0) {
        ivSource_(currentEntry_.entryIv.data(), format::kCipherBlock);
    }
    ProcessInputStream source(&in);
    CompressInputStream compressor(&source, compressionLevel_, compressionType_);
    EncryptInputStream encryptor(&compressor, password_, currentEntry_.entryIv.data(), cipherType_,
                                 format::kForward, format::kCbc);
    if (compressor.strategy == nullptr || encryptor.strategy == nullptr) return Written::Failed;
    // The workers hold zlib and Camellia; the chain is the way for anything else.
    auto* camellia = dynamic_cast<EncryptCamellia*>(encryptor.strategy);
    ArchiveWorkers* pool =
        compressor.strategy->typeId == format::kZlib && camellia != nullptr ? workers() : nullptr;
    const Written written = pool != nullptr ? writeUnitsInParallel(in, *pool, *camellia)
                                            : writeUnits(encryptor, true, &in);
    if (written != Written::Ok) {
        // Never a silently shortened entry: units already written stay
        // unreferenced in the data area and the record is dropped.
        entryBegun_ = false;
        return written;
    }
    return finishEntryRecord(*encryptor.strategy, encryptor.strategy->initialIv,
                             compressor.strategy->typeId)
               ? Written::Ok
               : Written::Failed;
}

bool ArchiveWriter::finishEntryRecord(const EncryptStrategy& cipher, const std::uint8_t* iv,
                                      std::uint8_t compressionType) {
    const std::int64_t end = outputPosition();
    if (end < 0) {
        outputBroken_ = true;
        entryBegun_ = false;
        return fail(ArchiveError::WriteFailed);
    }
    currentEntry_.dataSize = static_cast<std::int32_t>(end - currentEntry_.dataOffset);
    currentEntry_.compressionType = compressionType;
    currentEntry_.cipherType = cipher.typeId;
    currentEntry_.keyBits = cipher.keyBits;
    currentEntry_.ivLength = static_cast<std::int16_t>(cipher.blockBytes());
    std::memcpy(currentEntry_.entryIv.data(), iv, cipher.blockBytes());
    return true;
}

bool ArchiveWriter::close() {
    if (closed_) return closeResult_;
    closed_ = true;
    bool ok = true;
    if (isOpen_) {
        // A cancelled archive is thrown away: no index for it.
        ok = !outputBroken_ && error_ != ArchiveError::Cancelled && commitEntry() && finish();
        if (output_ != nullptr && recordCount_ != 0) {
            output_->flush();
            if (!*output_) ok = fail(ArchiveError::WriteFailed);
        }
    }
    ahead_.reset();
    clearRecords();
    entryBegun_ = false;
    isOpen_ = false;
    closeResult_ = ok;
    return ok;
}

bool ArchiveWriter::finish() {
    // Units whose entry was dropped and nothing else: not an archive.
    if (recordCount_ == 0) return !wroteAnything_;
    if (output_ == nullptr) return true;
    return writeIndex() && writeKeyBlock() && writeTrailer();
}

bool ArchiveWriter::writeVerifier() {
    std::istringstream text{std::string(format::kVerifierText)};
    ProcessInputStream source(&text);
    // All zero: no IV given, the cipher's own is used.
    std::array<std::uint8_t, format::kMaxIvLength> iv{};
    if (ivSource_) ivSource_(iv.data(), format::kCipherBlock);
    EncryptInputStream encryptor(&source, password_, iv.data(), format::kCamellia, format::kForward,
                                 format::kCbc);
    if (encryptor.strategy == nullptr || writeUnits(encryptor, false, nullptr) != Written::Ok) {
        return false;
    }
    indexIvLength_ = static_cast<std::int16_t>(encryptor.strategy->blockBytes());
    indexIv_.fill(0);
    std::memcpy(indexIv_.data(), encryptor.strategy->initialIv, indexIvLength_);
    return true;
}

bool ArchiveWriter::writeIndex() {
    const std::int64_t start = outputPosition();
    if (start < 0 || !writeVerifier()) return false;
    indexOffset_ = static_cast<std::int32_t>(start);

    if (table_.empty()) return false;
    if (!edited_.empty()) applyEdits();
    TableSource table(table_);
    std::istream tableStream(&table);
    ProcessInputStream source(&tableStream);
    EncryptInputStream encryptor(&source, password_, indexIv_.data(), format::kCamellia,
                                 format::kForward, format::kCbc);
    if (encryptor.strategy == nullptr || writeUnits(encryptor, true, nullptr) != Written::Ok) {
        return false;
    }
    const std::int64_t end = outputPosition();
    if (end < 0) return false;
    indexLength_ = static_cast<std::int32_t>(end - start);
    return true;
}

bool ArchiveWriter::writeKeyBlock() {
    const std::int64_t start = outputPosition();
    if (start < 0) return false;
    keyBlockOffset_ = static_cast<std::int32_t>(start);

    Bytes plain;
    put32(plain, static_cast<std::uint32_t>(indexOffset_));
    put32(plain, static_cast<std::uint32_t>(indexLength_));
    put16(plain, static_cast<std::uint16_t>(indexIvLength_));
    plain.insert(plain.end(), indexIv_.begin(), indexIv_.begin() + indexIvLength_);

    const std::int64_t padded =
        (static_cast<std::int64_t>(plain.size()) / format::kCipherBlock + 1) * format::kCipherBlock;
    if (start + padded > format::kMaxFileOffset) return false;

    ProcessOutputStream sink(output_);
    EncryptOutputStream encryptor(&sink, std::u16string(format::kFormatPassword), format::kCamellia,
                                  format::kForward);
    if (encryptor.strategy == nullptr) return false;
    std::uint8_t* unused = nullptr;
    if (encryptor.process(plain.data(), static_cast<std::int32_t>(plain.size()), unused) < 1) {
        return false;
    }
    if (!*output_) {
        outputBroken_ = true;
        return fail(ArchiveError::WriteFailed);
    }
    const std::int64_t end = outputPosition();
    if (end < 0) return false;
    keyBlockLength_ = static_cast<std::int16_t>(end - start);
    return true;
}

bool ArchiveWriter::writeTrailer() {
    Bytes trailer;
    put32(trailer, static_cast<std::uint32_t>(keyBlockOffset_));
    put16(trailer, static_cast<std::uint16_t>(keyBlockLength_));
    return writeBytes(trailer.data(), static_cast<std::int64_t>(trailer.size())) == Written::Ok;
}

ArchiveWriter::ArchiveWriter(SecretText password, IvSource ivSource)
    : ArchiveCore(std::move(password)), ivSource_(std::move(ivSource)) {
    const auto pieces = FilePath::split(std::u16string(format::kVersionText), u".");
    for (std::size_t i = 0; i < versionBytes_.size() && i < pieces.size(); ++i) {
        if (!pieces[i].empty()) versionBytes_[i] = static_cast<std::uint8_t>(pieces[i][0]);
    }
}

ArchiveWriter::~ArchiveWriter() = default;

bool ArchiveWriter::open() {
    if (isOpen_) return true;
    clearRecords();
    if (output_ == nullptr || closed_) return false;
    isOpen_ = true;
    return true;
}

bool ArchiveWriter::commitEntry() {
    if (!isOpen_) return false;
    if (!entryBegun_) return true;
    Bytes bytes;
    appendRecord(bytes, currentEntry_);
    table_.insert(table_.end(), bytes.begin(), bytes.end());
    ++recordCount_;
    const auto id = static_cast<std::size_t>(currentEntry_.id);
    if (spots_.size() < id) spots_.resize(id);
    TreeSpot& spot = spots_[id - 1];
    spot.depth = 1;
    spot.pathUnits = static_cast<std::uint16_t>(currentEntry_.name.size());
    const auto parent = static_cast<std::size_t>(currentEntry_.parentId);
    if (parent > 0 && parent <= spots_.size() && spots_[parent - 1].depth != 0) {
        // fitsTree let it in: both stay within the tree's bounds.
        spot.depth = static_cast<std::uint16_t>(spots_[parent - 1].depth + 1);
        spot.pathUnits =
            static_cast<std::uint16_t>(spots_[parent - 1].pathUnits + 1 + spot.pathUnits);
    }
    entryBegun_ = false;
    return true;
}

void ArchiveWriter::clearRecords() {
    table_.clear();
    spots_.clear();
    recordCount_ = 0;
    edited_.clear();
}

Bytes ArchiveWriter::recordBytes(std::size_t at) const {
    const std::uint8_t prefix[2] = {table_[at + format::kRecordLengthAt],
                                    table_[at + format::kRecordLengthAt + 1]};
    const std::size_t length = get16(prefix);
    return Bytes(table_.begin() + static_cast<std::ptrdiff_t>(at),
                 table_.begin() + static_cast<std::ptrdiff_t>(at + length));
}

ArchiveEntry* ArchiveWriter::record(std::int32_t id) {
    const auto edited = edited_.find(id);
    if (edited != edited_.end()) return &edited->second;
    for (std::size_t at = 0; at < table_.size();) {
        const Bytes bytes = recordBytes(at);
        ArchiveEntry e;
        if (parseRecord(bytes.data(), bytes.size(), e) == 0) return nullptr;
        if (e.id == id) return &edited_.emplace(id, std::move(e)).first->second;
        at += bytes.size();
    }
    return nullptr;
}

void ArchiveWriter::applyEdits() {
    std::deque<std::uint8_t> table;
    for (std::size_t at = 0; at < table_.size();) {
        Bytes bytes = recordBytes(at);
        at += bytes.size();
        const auto edited = edited_.find(getI32(bytes.data() + format::kIdAt));
        if (edited != edited_.end()) {
            bytes.clear();
            appendRecord(bytes, edited->second);
        }
        table.insert(table.end(), bytes.begin(), bytes.end());
    }
    table_.swap(table);
    edited_.clear();
}

void ArchiveWriter::setThreadCount(unsigned count) {
    ahead_.reset();  // it works on the workers' slots
    ArchiveCore::setThreadCount(count);
}

// The face's writing operations.
void Archive::attachWriter(SecretText password, IvSource ivSource) {
    auto writer = std::make_unique<ArchiveWriter>(std::move(password), std::move(ivSource));
    writer_ = writer.get();
    core_ = std::move(writer);
}

void Archive::setOutput(std::ostream& output) {
    if (writer_ != nullptr) writer_->setOutput(output);
}

void Archive::setFollowAllLinks(bool follow) {
    if (writer_ != nullptr) writer_->setFollowAllLinks(follow);
}

bool Archive::addItem(const std::u16string& path) {
    return writer_ != nullptr && writer_->addItem(path);
}

void Archive::excludeFromInput(const std::u16string& nativePath) {
    if (writer_ != nullptr) writer_->excludeFromInput(nativePath);
}

std::int32_t Archive::beginEntry(const std::u16string& path, std::int32_t parentId) {
    return writer_ != nullptr ? writer_->beginEntry(path, parentId) : -1;
}

bool Archive::skippedInvalidNames() const {
    return writer_ != nullptr && writer_->skippedInvalidNames();
}

}  // namespace otf
