#include "archive/archive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/file_path.h"
#include "archive/unit_pipeline.h"
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "otf/process_stream.h"
#include "platform/filesystem.h"
#include "platform/staged_file.h"
#include "platform/text.h"

namespace otf {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int16_t getI16(const std::uint8_t* p) { return static_cast<std::int16_t>(get16(p)); }
std::int32_t getI32(const std::uint8_t* p) { return static_cast<std::int32_t>(get32(p)); }

// Reads exactly `size` bytes or reports failure.
bool readExact(std::istream& in, std::uint8_t* data, std::int64_t size) {
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return in.gcount() == size;
}

bool hasDangerousPart(const std::u16string& name) {
    return name == u".." || name.find_first_of(u"\\/") != std::u16string::npos ||
           name.find(u'\0') != std::u16string::npos;
}

// The reader refuses what could lead outside the caller's folder here. Only
// a top-level entry (a dropped drive root) may have an empty name.
bool isReadableEntryName(const std::u16string& name, bool topLevel) {
    if (name.empty()) return topLevel;
    return name != u"." && !hasDangerousPart(name) && isNameSafeHere(name);
}

char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, also with
// an extension ("nul.txt") and in any case.
bool isWindowsDeviceName(const std::u16string& name) {
    std::u16string stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (char16_t& c : stem) c = upper(c);
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") return true;
    return stem.size() == 4 &&
           (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0) &&
           stem[3] >= u'1' && stem[3] <= u'9';
}

// Names Windows cannot create, kept out of every archive so that whatever one
// build writes, every build restores.
bool isWindowsHazard(const std::u16string& name) {
    for (const char16_t c : name) {
        if (c < 0x20) return true;
    }
    if (name.find_first_of(u":<>\"|?*") != std::u16string::npos) return true;
    if (!name.empty() && (name.back() == u'.' || name.back() == u' ')) return true;
    return isWindowsDeviceName(name);
}

// Sets the fields the table form fixes, then appends the record: the fixed
// fields, the IV, and the name as UTF-16LE with one 0 byte after it.
void appendRecord(Bytes& table, ArchiveEntry& e) {
    e.nameLength = static_cast<std::int16_t>(2 * e.name.size() + 1);
    e.attributes = e.isFolder ? format::kFolderAttribute : 0;
    e.recordLength = static_cast<std::int16_t>(format::kFixedRecord + e.ivLength + e.nameLength);
    put16(table, static_cast<std::uint16_t>(e.recordLength));
    put32(table, static_cast<std::uint32_t>(e.id));
    put32(table, static_cast<std::uint32_t>(e.parentId));
    put16(table, e.attributes);
    put32(table, static_cast<std::uint32_t>(e.dataOffset));
    put32(table, static_cast<std::uint32_t>(e.dataSize));
    put32(table, static_cast<std::uint32_t>(e.modifiedTime));
    put32(table, static_cast<std::uint32_t>(e.sourceSize));
    table.push_back(e.compressionType);
    table.push_back(e.cipherType);
    put16(table, static_cast<std::uint16_t>(e.keyBits));
    table.insert(table.end(), e.formatVersion.begin(), e.formatVersion.end());
    put16(table, static_cast<std::uint16_t>(e.ivLength));
    put16(table, static_cast<std::uint16_t>(e.nameLength));
    table.insert(table.end(), e.entryIv.begin(), e.entryIv.begin() + e.ivLength);
    for (char16_t c : e.name) put16(table, c);
    table.push_back(0);
}

// A unit length a reader can take: a positive multiple of the cipher block
// that fits the read buffer and what is left.
bool isUnitLength(std::int32_t length, std::int64_t left) {
    return length >= format::kCipherBlock && length % format::kCipherBlock == 0 &&
           length <= format::kReadBuffer && length <= left;
}

// Units in flight per working thread: enough that no worker waits for the
// caller, few enough that memory stays small whatever the file size.
constexpr std::size_t kUnitsPerWorker = 4;

}  // namespace

// The pool and each working thread's own zlib and cipher objects (their
// output buffers are per thread): `count` threads in all, the caller's (the
// last tools) and a pool of the others.
struct Archive::Workers {
    struct Tools {
        CompressZlib zlib;
        EncryptCamellia cipher;
    };

    Workers(std::size_t count, const std::u16string& password, std::int32_t level) {
        for (std::size_t i = 0; i < count; ++i) {
            auto made = std::make_unique<Tools>();
            made->zlib.level = level;
            made->cipher.chaining = format::kCbc;
            made->cipher.setPassword(password);
            tools.push_back(std::move(made));
        }
        slots.resize(kUnitsPerWorker * count);
        pool = std::make_unique<WorkerPool>(count - 1);
    }
    std::size_t caller() const { return tools.size() - 1; }

    std::vector<std::unique_ptr<Tools>> tools;
    std::vector<UnitSlot> slots;
    std::unique_ptr<WorkerPool> pool;  // declared last: its threads end before the tools go
};

bool isStorableEntryName(const std::u16string& name, bool topLevel) {
    if (name.empty()) return topLevel;
    return name.size() <= static_cast<std::size_t>(format::kMaxNameUnits) &&
           !hasDangerousPart(name) && !isWindowsHazard(name);
}

Archive::Archive(std::u16string password, ArchiveMode mode)
    : password_(std::move(password)), mode_(mode) {
    const auto pieces = FilePath::split(std::u16string(format::kVersionText), u".");
    for (std::size_t i = 0; i < versionBytes_.size() && i < pieces.size(); ++i) {
        if (!pieces[i].empty()) versionBytes_[i] = static_cast<std::uint8_t>(pieces[i][0]);
    }
}

Archive::~Archive() { close(); }

void Archive::setThreadCount(unsigned count) {
    threadCount_ = count;
    workers_.reset();
}

Archive::Workers* Archive::workers() {
    if (workers_ != nullptr) return workers_.get();
    const unsigned count =
        threadCount_ != 0 ? threadCount_ : std::max(1u, std::thread::hardware_concurrency());
    if (count < 2) return nullptr;
    try {
        workers_ = std::make_unique<Workers>(count, password_, compressionLevel_);
    } catch (const std::system_error&) {
        threadCount_ = 1;  // no threads to be had: the caller's thread does it all
        return nullptr;
    }
    return workers_.get();
}

bool Archive::open() {
    if (isOpen_) return true;
    entries_.clear();
    if (mode_ == ArchiveMode::Write) {
        if (output == nullptr || closed_) return false;
        isOpen_ = true;
        return true;
    }
    if (!openForReading()) {
        entries_.clear();
        return false;
    }
    lastId_ = 0;
    isOpen_ = true;
    return true;
}

bool Archive::commitEntry() {
    if (!isOpen_) return false;
    if (!entryBegun_) return true;
    if (mode_ == ArchiveMode::Write) entries_.emplace(currentEntry_.id, currentEntry_);
    entryBegun_ = false;
    return true;
}

// ---------------------------------------------------------------- writing

bool Archive::fail(ArchiveError error) {
    if (error_ == ArchiveError::None) error_ = error;
    return false;
}

std::int64_t Archive::outputPosition() {
    if (output == nullptr || !*output) return -1;
    return static_cast<std::int64_t>(output->tellp());
}

bool Archive::writeBytes(const void* data, std::int64_t size) {
    if (outputBroken_) return false;
    const std::int64_t position = outputPosition();
    if (position < 0) {
        outputBroken_ = true;
        return fail(ArchiveError::WriteFailed);
    }
    // Offsets are 32-bit: refuse to grow the archive to 2^31 bytes.
    if (position + size > format::kMaxFileOffset) return false;
    output->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    wroteAnything_ = true;
    if (!*output) {
        outputBroken_ = true;
        return fail(ArchiveError::WriteFailed);
    }
    return true;
}

bool Archive::writeUnit(const std::uint8_t* data, std::int32_t length) {
    std::uint8_t prefix[format::kLengthPrefix];
    for (int i = 0; i < format::kLengthPrefix; ++i) {
        prefix[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i));
    }
    const std::int64_t position = outputPosition();
    if (position < 0 || position + format::kLengthPrefix + length > format::kMaxFileOffset) {
        return false;
    }
    return writeBytes(prefix, sizeof prefix) && writeBytes(data, length);
}

bool Archive::writeUnits(ProcessStream& chain, bool prefixed, std::istream* source) {
    Bytes buffer(format::kUnitPiece + 1);
    std::int64_t sourceBytes = 0;
    for (;;) {
        std::uint8_t* unit = nullptr;
        const std::int32_t length = chain.process(buffer.data(), format::kUnitPiece, unit);
        if (length < 0) return false;  // the unit failed to compress or encrypt
        if (length == 0) break;
        if (source != nullptr) {
            sourceBytes += source->gcount();
            if (sourceBytes > format::kMaxFileOffset) return false;  // grew past what we store
        }
        if (!(prefixed ? writeUnit(unit, length) : writeBytes(unit, length))) return false;
        if (source != nullptr && !advance(source->gcount())) return false;
    }
    if (source == nullptr) return true;
    // A read error looks like the end of the file to the chain.
    if (source->bad()) return false;
    currentEntry_.sourceSize = static_cast<std::int32_t>(sourceBytes);
    return true;
}

bool Archive::writeUnitsInParallel(std::istream& source, Workers& workers,
                                   EncryptStrategy& cipher) {
    UnitWindow window(
        *workers.pool, workers.slots, workers.caller(),
        [&workers](std::size_t worker, UnitSlot& slot) {
            CompressZlib& zlib = workers.tools[worker]->zlib;
            std::uint8_t* unused = nullptr;
            const std::int32_t length = zlib.compress(slot.input.data(), slot.inputLength, unused);
            if (length < 0) return;
            slot.output.swap(zlib.output);  // zlib gets the slot's old buffer to fill next
            slot.outputLength = length;
        });
    std::int64_t sourceBytes = 0;
    bool sourceDone = false;
    for (;;) {
        // Read ahead until every slot is busy, then finish the oldest unit:
        // encryption chains from unit to unit, so it goes strictly in order.
        while (!sourceDone && !window.full()) {
            UnitSlot& slot = window.next();
            if (slot.input.size() < static_cast<std::size_t>(format::kUnitPiece)) {
                slot.input.resize(format::kUnitPiece);
            }
            source.read(reinterpret_cast<char*>(slot.input.data()), format::kUnitPiece);
            slot.inputLength = static_cast<std::int32_t>(source.gcount());
            if (slot.inputLength == 0) {
                sourceDone = true;
                break;
            }
            // A short read is the end of the file.
            sourceDone = slot.inputLength < format::kUnitPiece;
            if (sourceDone && window.empty()) {
                window.runHere();
            } else {
                window.submit();
            }
        }
        if (window.empty()) break;
        UnitSlot& slot = window.waitOldest();
        if (slot.outputLength < 0) return false;  // the unit failed to compress
        if (slot.outputLength == 0) break;
        sourceBytes += slot.inputLength;
        if (sourceBytes > format::kMaxFileOffset) return false;  // grew past what we store
        std::uint8_t* unit = nullptr;
        const std::int32_t length = cipher.encrypt(slot.output.data(), slot.outputLength, unit);
        if (length < 0) return false;
        if (length == 0) break;
        if (!writeUnit(unit, length) || !advance(slot.inputLength)) return false;
        window.release();
    }
    // A read error looks like the end of the file here too.
    if (source.bad()) return false;
    currentEntry_.sourceSize = static_cast<std::int32_t>(sourceBytes);
    return true;
}

bool Archive::advance(std::int64_t bytes) {
    if (progress == nullptr || progress->advance(bytes)) return true;
    return fail(ArchiveError::Cancelled);
}

void Archive::reportItem(const std::u16string& path, ItemProblem problem) {
    if (progress != nullptr) progress->itemFailed(path, problem);
}

std::int32_t Archive::beginEntry(const std::u16string& path, std::int32_t parentId) {
    FileStatus status;
    if (readFileStatus(FilePath(path).nativeName(), status) != StatusResult::Ok) {
        status = FileStatus{};
        status.modifiedTime = -1;
        status.size = -1;
    }
    return beginEntryWith(path, parentId, status);
}

std::int32_t Archive::beginEntryWith(const std::u16string& path, std::int32_t parentId,
                                     const FileStatus& status) {
    if (mode_ != ArchiveMode::Write || !open() || !commitEntry()) return -1;
    const std::int64_t position = outputPosition();
    if (outputBroken_ || position < 0 || position > format::kMaxFileOffset) {
        outputBroken_ = true;
        fail(ArchiveError::WriteFailed);
        return -1;
    }
    const FilePath item(path);
    // Names a record cannot carry (or a reader would refuse) are left out,
    // and a folder's contents with it.
    if (!isStorableEntryName(item.name(), parentId == 0)) {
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
    currentEntry_.modifiedTime =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(status.modifiedTime));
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

bool Archive::writeEntryData(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::beg);
    if (mode_ != ArchiveMode::Write || !entryBegun_ || !in || outputBroken_) return false;

    if (ivSourceForTests && currentEntry_.entryIv[0] == 0) {
        ivSourceForTests(currentEntry_.entryIv.data(), format::kCipherBlock);
    }
    ProcessInputStream source(&in);
    CompressInputStream compressor(&source, compressionLevel_, compressionType_);
    EncryptInputStream encryptor(&compressor, password_, currentEntry_.entryIv.data(), cipherType_,
                                 format::kForward, format::kCbc);
    if (compressor.strategy == nullptr || encryptor.strategy == nullptr) return false;
    // The workers hold zlib; the chain is the way for anything else.
    Workers* pool = compressor.strategy->typeId == format::kZlib ? workers() : nullptr;
    const bool written = pool != nullptr ? writeUnitsInParallel(in, *pool, *encryptor.strategy)
                                         : writeUnits(encryptor, true, &in);
    if (!written) {
        // Never a silently shortened entry: units already written stay
        // unreferenced in the data area and the record is dropped.
        entryBegun_ = false;
        return false;
    }

    const std::int64_t end = outputPosition();
    if (end < 0) {
        outputBroken_ = true;
        entryBegun_ = false;
        return fail(ArchiveError::WriteFailed);
    }
    currentEntry_.dataSize = static_cast<std::int32_t>(end - currentEntry_.dataOffset);
    const EncryptStrategy& cipher = *encryptor.strategy;
    currentEntry_.compressionType = compressor.strategy->typeId;
    currentEntry_.cipherType = cipher.typeId;
    currentEntry_.keyBits = cipher.keyBits;
    currentEntry_.ivLength = static_cast<std::int16_t>(cipher.blockBytes());
    std::memcpy(currentEntry_.entryIv.data(), cipher.initialIv, cipher.blockBytes());
    return true;
}

struct Archive::WalkItem {
    std::u16string path;
    std::int32_t parentId;
    int parentFolder;  // index into the walked folders, -1 at the top
};

struct Archive::WalkedFolder {
    FileIdentity identity;
    int parent;
};

void Archive::excludeFromInput(const std::u16string& nativePath) {
    FileStatus status;
    if (readFileStatus(nativePath, status) == StatusResult::Ok)
        excluded_.push_back(status.identity);
}

bool Archive::addItem(const std::u16string& path) {
    if (mode_ != ArchiveMode::Write || closed_ || outputBroken_) return false;
    std::vector<WalkItem> stack{{path, 0, -1}};
    std::vector<WalkedFolder> folders;
    bool complete = true;
    while (!stack.empty()) {
        const WalkItem item = std::move(stack.back());
        stack.pop_back();
        if (!addWalkItem(item, stack, folders, complete)) return false;
    }
    return complete;
}

bool Archive::addWalkItem(const WalkItem& item, std::vector<WalkItem>& stack,
                          std::vector<WalkedFolder>& folders, bool& complete) {
    const std::u16string native = FilePath(item.path).nativeName();
    FileStatus status;
    if (readFileStatus(native, status) != StatusResult::Ok) {
        reportItem(item.path, ItemProblem::Unreadable);
        complete = false;
        return true;
    }
    for (const FileIdentity& identity : excluded_) {
        if (identity.sameAs(status.identity)) return true;  // the archive being written
    }
    if (status.kind == FileKind::Other) {
        reportItem(item.path, ItemProblem::SpecialFile);
        complete = false;
        return true;
    }
    if (status.kind == FileKind::Regular)
        return addFile(item.path, item.parentId, status, complete);

    // A link back to a folder being walked would never end; its contents
    // are in the archive already.
    for (int at = item.parentFolder; at != -1; at = folders[static_cast<std::size_t>(at)].parent) {
        if (folders[static_cast<std::size_t>(at)].identity.sameAs(status.identity)) return true;
    }
    std::vector<FolderItem> children;
    if (!listFolder(native, children)) {
        reportItem(item.path, ItemProblem::NotListable);
        complete = false;
        return true;
    }
    const std::int32_t id = beginEntryWith(item.path, item.parentId, status);
    if (id == -1) return !outputBroken_;
    folders.push_back({status.identity, item.parentFolder});
    const int self = static_cast<int>(folders.size()) - 1;
    for (const FolderItem& child : children) {
        if (child.hidden || child.system) continue;
        stack.push_back({item.path + u"/" + child.name, id, self});
    }
    return true;
}

bool Archive::addFile(const std::u16string& path, std::int32_t parentId, const FileStatus& status,
                      bool& complete) {
    // Too big for 32-bit offsets: refused, and no record for it.
    if (status.size > format::kMaxFileOffset) {
        reportItem(path, ItemProblem::TooLarge);
        complete = false;
        return true;
    }
    NativeFile file = NativeFile::openRegular(FilePath(path).nativeName());
    if (!file.isOpen()) {
        reportItem(path, ItemProblem::Unreadable);
        complete = false;
        return true;
    }
    if (beginEntryWith(path, parentId, status) == -1) return !outputBroken_;
    if (progress != nullptr) progress->beginItem(path);
    NativeFileBuf buffer(file);
    std::istream in(&buffer);
    if (writeEntryData(in) && buffer.healthy()) return true;
    entryBegun_ = false;
    if (outputBroken_ || error_ == ArchiveError::Cancelled) return false;
    const std::int64_t position = outputPosition();
    const bool full = position < 0 || position + format::kLengthPrefix + format::kReadBuffer >
                                          format::kMaxFileOffset;
    reportItem(path, full ? ItemProblem::TooLarge : ItemProblem::Unreadable);
    complete = false;
    return true;
}

bool Archive::close() {
    if (closed_) return closeResult_;
    closed_ = true;
    bool ok = true;
    if (mode_ == ArchiveMode::Write && isOpen_) {
        ok = !outputBroken_ && commitEntry() && finish();
        if (output != nullptr && !entries_.empty()) {
            output->flush();
            if (!*output) ok = fail(ArchiveError::WriteFailed);
        }
    }
    entries_.clear();
    entryBegun_ = false;
    isOpen_ = false;
    closeResult_ = ok;
    return ok;
}

bool Archive::finish() {
    // Units whose entry was dropped and nothing else: not an archive.
    if (entries_.empty()) return !wroteAnything_;
    if (output == nullptr) return true;
    return writeIndex() && writeKeyBlock() && writeTrailer();
}

bool Archive::writeVerifier() {
    std::istringstream text{std::string(format::kVerifierText)};
    ProcessInputStream source(&text);
    // All zero: no IV given, the cipher's own is used.
    std::array<std::uint8_t, format::kMaxIvLength> iv{};
    if (ivSourceForTests) ivSourceForTests(iv.data(), format::kCipherBlock);
    EncryptInputStream encryptor(&source, password_, iv.data(), format::kCamellia, format::kForward,
                                 format::kCbc);
    if (encryptor.strategy == nullptr || !writeUnits(encryptor, false, nullptr)) return false;
    indexIvLength_ = static_cast<std::int16_t>(encryptor.strategy->blockBytes());
    indexIv_.fill(0);
    std::memcpy(indexIv_.data(), encryptor.strategy->initialIv, indexIvLength_);
    return true;
}

bool Archive::writeIndex() {
    const std::int64_t start = outputPosition();
    if (start < 0 || !writeVerifier()) return false;
    indexOffset_ = static_cast<std::int32_t>(start);

    Bytes table;
    for (auto& [id, e] : entries_) appendRecord(table, e);
    if (table.empty()) return false;

    std::istringstream tableStream(std::string(table.begin(), table.end()));
    ProcessInputStream source(&tableStream);
    EncryptInputStream encryptor(&source, password_, indexIv_.data(), format::kCamellia,
                                 format::kForward, format::kCbc);
    if (encryptor.strategy == nullptr || !writeUnits(encryptor, true, nullptr)) return false;
    const std::int64_t end = outputPosition();
    if (end < 0) return false;
    indexLength_ = static_cast<std::int32_t>(end - start);
    return true;
}

bool Archive::writeKeyBlock() {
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

    ProcessOutputStream sink(output);
    EncryptOutputStream encryptor(&sink, std::u16string(format::kFormatPassword), format::kCamellia,
                                  format::kForward);
    if (encryptor.strategy == nullptr) return false;
    std::uint8_t* unused = nullptr;
    if (encryptor.process(plain.data(), static_cast<std::int32_t>(plain.size()), unused) < 1) {
        return false;
    }
    if (!*output) {
        outputBroken_ = true;
        return fail(ArchiveError::WriteFailed);
    }
    const std::int64_t end = outputPosition();
    if (end < 0) return false;
    keyBlockLength_ = static_cast<std::int16_t>(end - start);
    return true;
}

bool Archive::writeTrailer() {
    Bytes trailer;
    put32(trailer, static_cast<std::uint32_t>(keyBlockOffset_));
    put16(trailer, static_cast<std::uint16_t>(keyBlockLength_));
    return writeBytes(trailer.data(), static_cast<std::int64_t>(trailer.size()));
}

// ---------------------------------------------------------------- reading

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
        if (table.size() - at < static_cast<std::size_t>(format::kFixedRecord)) return false;
        const std::uint8_t* r = table.data() + at;
        ArchiveEntry e;
        e.recordLength = getI16(r + format::kRecordLengthAt);
        e.id = getI32(r + format::kIdAt);
        e.parentId = getI32(r + format::kParentIdAt);
        e.attributes = get16(r + format::kAttributesAt);
        e.isFolder = (e.attributes & format::kFolderAttribute) != 0;
        e.dataOffset = getI32(r + format::kDataOffsetAt);
        e.dataSize = getI32(r + format::kDataSizeAt);
        e.modifiedTime = getI32(r + format::kModifiedTimeAt);
        e.sourceSize = getI32(r + format::kSourceSizeAt);
        e.compressionType = r[format::kCompressionTypeAt];
        e.cipherType = r[format::kCipherTypeAt];
        e.keyBits = getI16(r + format::kKeyBitsAt);
        e.formatVersion = {r[format::kFormatVersionAt], r[format::kFormatVersionAt + 1]};
        e.ivLength = getI16(r + format::kIvLengthAt);
        e.nameLength = getI16(r + format::kNameLengthAt);
        if (e.ivLength < 0 || e.ivLength > format::kMaxIvLength || e.nameLength < 0 ||
            e.nameLength > format::kMaxNameLength) {
            return false;
        }
        const std::size_t variable = static_cast<std::size_t>(e.ivLength + e.nameLength);
        if (table.size() - at - format::kFixedRecord < variable) return false;
        std::memcpy(e.entryIv.data(), r + format::kFixedRecord,
                    static_cast<std::size_t>(e.ivLength));
        const std::uint8_t* name = r + format::kFixedRecord + e.ivLength;
        for (int i = 0; i + 1 < e.nameLength; i += 2) {
            const char16_t unit = get16(name + i);
            if (unit == 0) break;
            e.name += unit;
        }
        at += format::kFixedRecord + variable;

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
