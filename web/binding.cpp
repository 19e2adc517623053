// The page's interface to the archive core, called from its Web Worker.
// Everything runs on the worker's one thread: the archive reads the dropped
// File through JavaScript in large slices, and every byte it restores or
// writes goes out to JavaScript as it is made, so neither the archive nor
// its contents are ever held whole in memory.
#include <emscripten.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/decryption_message.h"
#include "archive/extraction.h"
#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "platform/payload.h"
#include "platform/payload_buffer.h"

// JavaScript side (worker.js): reads, output, progress and lists. A read
// may return fewer bytes than asked; 0 only at the end.
EM_JS(int, vx_js_read, (double offset, char* buffer, int length),
      { return vxReadSource(offset, buffer, length); });
EM_JS(void, vx_js_write, (const char* data, int length), { vxWrite(data, length); });
EM_JS(void, vx_js_progress, (double done, double total), { vxProgress(done, total); });
EM_JS(void, vx_js_row,
      (int id, int isFolder, const char16_t* path, int pathLength, double size,
       double modifiedTime),
      { vxRow(id, isFolder, UTF16ToString(path, pathLength * 2), size, modifiedTime); });
EM_JS(void, vx_js_item_failed, (const char16_t* path, int length, int problem),
      { vxItemFailed(UTF16ToString(path, length * 2), problem); });

namespace {

using namespace otf;

int jsRead(std::int64_t offset, void* into, int size) {
    return vx_js_read(static_cast<double>(offset), static_cast<char*>(into), size);
}

// The payload is read through JavaScript a large slice at a time: every
// small read the archive makes would otherwise be a synchronous browser read.
constexpr std::size_t kSourceBufferBytes = 4u << 20;

// Output handed to JavaScript in large pieces; it counts what went through
// (the archive asks for its position) and keeps the CRC-32 a zip needs.
class SinkBuffer : public std::streambuf {
  public:
    // Left uninitialised: a sink per restored file, and zeroing a mebibyte
    // for each of thousands of small files cost more than restoring them.
    SinkBuffer() : buffer_(new char[kBufferSize]) {
        setp(buffer_.get(), buffer_.get() + kBufferSize);
    }
    ~SinkBuffer() override { sync(); }

    std::int64_t written() const { return flushed_ + (pptr() - pbase()); }
    std::uint32_t crc() {
        sync();
        return crc_;
    }

  protected:
    int_type overflow(int_type ch) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override {
        const int n = static_cast<int>(pptr() - pbase());
        if (n > 0) {
            crc_ = static_cast<std::uint32_t>(
                crc32(crc_, reinterpret_cast<const Bytef*>(pbase()), static_cast<uInt>(n)));
            vx_js_write(pbase(), n);
            flushed_ += n;
            setp(buffer_.get(), buffer_.get() + kBufferSize);
        }
        return 0;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        // Only the position is asked; the output never moves back.
        if (off != 0 || dir != std::ios_base::cur || (which & std::ios_base::out) == 0) {
            return pos_type(off_type(-1));
        }
        return pos_type(off_type(written()));
    }

  private:
    static constexpr std::size_t kBufferSize = 1u << 20;
    std::unique_ptr<char[]> buffer_;
    std::int64_t flushed_ = 0;
    std::uint32_t crc_ = 0;
};

// Progress to the page, at most every quarter mebibyte of work.
class PageProgress : public ArchiveProgress {
  public:
    void beginJob(std::int64_t totalBytes) override {
        total_ = totalBytes;
        done_ = 0;
        told_ = 0;
        vx_js_progress(0, static_cast<double>(total_));
    }
    bool advance(std::int64_t bytes) override {
        done_ += bytes;
        if (done_ - told_ >= (256 << 10)) {
            told_ = done_;
            vx_js_progress(static_cast<double>(done_), static_cast<double>(total_));
        }
        return true;  // a cancel ends the worker itself
    }
    void itemFailed(const std::u16string& path, ItemProblem problem, int) override {
        if (problem == ItemProblem::TimeClamped) return;  // stored, not left out
        vx_js_item_failed(path.data(), static_cast<int>(path.size()), static_cast<int>(problem));
    }

  private:
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    std::int64_t told_ = 0;
};

// The page's rows by name alone: its table carries the texts themselves, and
// the programs' whole table would put both languages of every text in the
// module.
struct PageTextName {
    const char16_t* text;
    const char* name;
};
constexpr PageTextName kPageTextNames[] = {
#define VALLIX_TEXT(name, japanese, english)
#define VALLIX_PAGE_TEXT(name, japanese, english) {name, #name},
#include "texts/ui_texts.def"
#undef VALLIX_PAGE_TEXT
#undef VALLIX_TEXT
};

// The name of one of the page's texts (texts/ui_texts.def), for its table.
const char* textName(const char16_t* text) {
    if (text == nullptr) return "";
    for (const PageTextName& row : kPageTextNames) {
        if (row.text == text) return row.name;
    }
    return "";
}

std::u16string fromJs(const char16_t* text, int length) {
    return std::u16string(text, static_cast<std::size_t>(length));
}

// The opened archive being read and the run restoring it.
struct Reading {
    std::vector<Segment> segments;
    std::optional<PageArchive> page;
    std::unique_ptr<PayloadBuffer> buffer;
    std::unique_ptr<std::istream> stream;
    std::unique_ptr<Archive> archive;
    std::u16string password;
    PageProgress progress;
    ExtractionResult result;
    std::set<std::int32_t> failedFolders;
    // The listing's rows: entry ids in table order. Everything else about a
    // row is built from the archive's records when the page shows it, so a
    // huge table costs the page four bytes a record here.
    std::vector<std::int32_t> rows;
    std::unique_ptr<SinkBuffer> sink;
    std::unique_ptr<std::ostream> out;  // onto `sink`
};

std::unique_ptr<Reading> reading;

bool openReading(std::int32_t threadless) {
    (void)threadless;
    reading->buffer =
        reading->page
            ? std::make_unique<PayloadBuffer>(jsRead, *reading->page, kSourceBufferBytes)
            : std::make_unique<PayloadBuffer>(jsRead, reading->segments, kSourceBufferBytes);
    reading->stream = std::make_unique<std::istream>(reading->buffer.get());
    reading->archive = std::make_unique<Archive>(reading->password, ArchiveMode::Read);
    // No threads: a page opened from disk has no shared memory to run them
    // on, so the worker's own thread does it all.
    reading->archive->setThreadCount(1);
    reading->archive->setInput(*reading->stream);
    reading->archive->setProgress(&reading->progress);
    return reading->archive->open();
}

// The entry being restored, its statuses for the page: 1, a file
// restored; 2, a folder; 3, the entry could not be restored (a damaged one,
// or anything below a folder that failed); 4, more of the file to come
// through `vx_continue`.
int entryStatus(Archive::DataStep step) {
    Archive& archive = *reading->archive;
    const ArchiveEntry& entry = archive.currentEntry();
    if (step == Archive::DataStep::More) return 4;
    if (reading->sink) reading->sink->pubsync();
    if (step == Archive::DataStep::Done) {
        reading->result.outcome =
            nextOutcome(reading->result.outcome, ExtractionEvent::FileExtracted);
        return 1;
    }
    if (entry.isFolder) reading->failedFolders.insert(entry.id);
    if (reading->result.outcome != Outcome::Failed) {
        reading->result.error =
            archive.error() == ArchiveError::None ? ArchiveError::Damaged : archive.error();
    }
    reading->result.outcome = nextOutcome(reading->result.outcome, ExtractionEvent::Failure);
    return 3;
}

Archive::DataStep beginFile() {
    reading->out.reset();
    reading->sink = std::make_unique<SinkBuffer>();
    reading->out = std::make_unique<std::ostream>(reading->sink.get());
    return reading->archive->beginEntryData(*reading->out);
}

}  // namespace

extern "C" {

// Finds the archive inside the dropped file (itself, the payload of a
// self-extracting file or the archive of a self-opening page) and opens it
// with the password. `base64Size` > 0 says the file is the base64 of an
// archive of that size (the page's own, read out of its element). 0 when
// open, else the ArchiveError.
EMSCRIPTEN_KEEPALIVE int vx_open(double fileSize, const char16_t* password, int length,
                                 double base64Size) {
    reading = std::make_unique<Reading>();
    reading->password = fromJs(password, length);
    const auto size = static_cast<std::int64_t>(fileSize);
    if (base64Size > 0) {
        reading->page = PageArchive{{0, size}, static_cast<std::int64_t>(base64Size)};
    } else {
        reading->page = locatePageArchive(size, jsRead);
    }
    // A self-extracting file whose chunks are not the builder's is damaged:
    // nothing is read from them.
    bool damaged = false;
    if (!reading->page) {
        reading->segments = locatePayload(size, jsRead);
        damaged = reading->segments.empty();
    }
    if (damaged) return static_cast<int>(ArchiveError::Damaged);
    if (!openReading(1)) return static_cast<int>(reading->archive->error());
    return 0;
}

// The largest archive a self-opening page carries.
EMSCRIPTEN_KEEPALIVE double vx_page_archive_limit() {
    return static_cast<double>(kMaxPageArchiveBytes);
}

// Takes the rows of the listing (see `vx_row`); their number.
EMSCRIPTEN_KEEPALIVE int vx_list() {
    Archive& archive = *reading->archive;
    reading->rows.clear();
    reading->rows.reserve(archive.entryCount());
    while (archive.nextEntry()) reading->rows.push_back(archive.currentEntry().id);
    reading->rows.shrink_to_fit();
    return static_cast<int>(reading->rows.size());
}

// Tells the page (vxRow) about row `index` of the listing: id, kind, path
// ("\"-separated), size and modification time. 0 for no such row.
EMSCRIPTEN_KEEPALIVE int vx_row(int index) {
    if (!reading || !reading->archive || index < 0 ||
        static_cast<std::size_t>(index) >= reading->rows.size()) {
        return 0;
    }
    Archive& archive = *reading->archive;
    const std::int32_t id = reading->rows[static_cast<std::size_t>(index)];
    const std::u16string path = archive.entryPath(id);
    const ArchiveEntry* e = archive.entry(id);
    if (e == nullptr) return 0;
    vx_js_row(e->id, e->isFolder ? 1 : 0, path.data(), static_cast<int>(path.size()),
              static_cast<double>(e->sourceSize),
              static_cast<double>(static_cast<std::uint32_t>(e->modifiedTime)));
    return 1;
}

// The same for the entry being restored.
EMSCRIPTEN_KEEPALIVE void vx_current_row() {
    Archive& archive = *reading->archive;
    const ArchiveEntry& e = archive.currentEntry();
    const std::u16string path = archive.currentEntryPath();
    vx_js_row(e.id, e.isFolder ? 1 : 0, path.data(), static_cast<int>(path.size()),
              static_cast<double>(e.sourceSize),
              static_cast<double>(static_cast<std::uint32_t>(e.modifiedTime)));
}

// Starts a restore of every entry, from the first (after a list, or a
// single file, the archive is reopened).
EMSCRIPTEN_KEEPALIVE int vx_begin_restore() {
    reading->result = ExtractionResult{};
    reading->failedFolders.clear();
    if (!openReading(1)) return 0;
    reading->progress.beginJob(reading->archive->payloadBytes());
    return 1;
}

// Where the core reads the archive next, for the worker to read ahead.
EMSCRIPTEN_KEEPALIVE double vx_source_next() {
    return reading && reading->buffer ? static_cast<double>(reading->buffer->nextRead()) : -1;
}

// Begins the next entry: 0 when none is left, else its status (see
// entryStatus); the entry is then `vx_current_row`.
EMSCRIPTEN_KEEPALIVE int vx_next() {
    Archive& archive = *reading->archive;
    if (!archive.nextEntry()) return 0;
    const ArchiveEntry& entry = archive.currentEntry();
    reading->progress.beginItem(archive.currentEntryPath());
    if (reading->failedFolders.count(entry.parentId) != 0) {
        return entryStatus(Archive::DataStep::Failed);
    }
    if (entry.isFolder) {
        reading->result.outcome =
            nextOutcome(reading->result.outcome, ExtractionEvent::FolderCreated);
        return 2;
    }
    return entryStatus(beginFile());
}

// Restores about `inputBytes` more of the archive into the current file.
EMSCRIPTEN_KEEPALIVE int vx_continue(double inputBytes) {
    return entryStatus(
        reading->archive->continueEntryData(*reading->out, static_cast<std::int64_t>(inputBytes)));
}

// The CRC-32 of the file just restored.
EMSCRIPTEN_KEEPALIVE double vx_entry_crc() {
    return reading->sink ? static_cast<double>(reading->sink->crc()) : 0;
}

// The page could not save the entry `id` (a folder: nothing below it either).
EMSCRIPTEN_KEEPALIVE void vx_save_failed(int id, int isFolder) {
    if (isFolder != 0) reading->failedFolders.insert(id);
    if (reading->result.outcome != Outcome::Failed)
        reading->result.error = ArchiveError::WriteFailed;
    reading->result.outcome = nextOutcome(reading->result.outcome, ExtractionEvent::Failure);
}

// The name (in texts/ui_texts.def) of the text that ends the run: "" for
// none. `error` > 0 reports an archive that did not open.
EMSCRIPTEN_KEEPALIVE const char* vx_outcome(int error) {
    if (error > 0) {
        return textName(decryptionMessage({Outcome::Failed, static_cast<ArchiveError>(error)}));
    }
    return textName(decryptionMessage(reading->result));
}

// Begins the one file entry `id` alone: its status (see entryStatus), 3
// for no such file.
EMSCRIPTEN_KEEPALIVE int vx_extract_one(int id) {
    if (!openReading(1)) return 3;
    Archive& archive = *reading->archive;
    while (archive.nextEntry()) {
        if (archive.currentEntry().id != id) continue;
        if (archive.currentEntry().isFolder) return 3;
        reading->progress.beginJob(archive.currentEntry().dataSize);
        return entryStatus(beginFile());
    }
    return 3;
}

// The archive's name for items whose first is `first` (a path in the
// worker's file tree): the desktop's naming.
EMSCRIPTEN_KEEPALIVE const char16_t* vx_archive_name(const char16_t* first, int length) {
    static std::u16string name;
    name = FilePath(makeArchivePath(fromJs(first, length))).name();
    name.push_back(u'\0');
    return name.data();
}

// Packs the items (paths in the worker's file tree, joined by NUL) into a new
// archive streamed through the output. The result is "1" when the archive is
// complete (a new download is kept even when items failed, as the desktop
// keeps a new file) or "0", then the name of the desktop's text.
EMSCRIPTEN_KEEPALIVE const char* vx_make(const char16_t* password, int passwordLength,
                                         const char16_t* paths, int pathsLength) {
    const std::vector<std::u16string> items =
        FilePath::split(fromJs(paths, pathsLength), std::u16string(1, u'\0'));
    PageProgress progress;
    SinkBuffer sink;
    std::ostream out(&sink);
    Archive archive(fromJs(password, passwordLength), ArchiveMode::Write);
    archive.setThreadCount(1);
    archive.setOutput(out);
    archive.setProgress(&progress);
    progress.beginJob(sourceBytes(items));
    bool itemsFailed = false;
    bool broken = false;
    for (const std::u16string& path : items) {
        if (archive.addItem(path)) continue;
        if (archive.error() == ArchiveError::Cancelled ||
            archive.error() == ArchiveError::WriteFailed) {
            broken = true;
            break;
        }
        itemsFailed = true;
    }
    if (!broken && !archive.close()) broken = true;
    out.flush();
    if (broken || sink.written() <= 0) return "0kEncryptFailed";
    if (itemsFailed) return "1kEncryptFailed";
    if (archive.skippedInvalidNames()) return "1kEncryptedExceptInvalidNames";
    return "1kEncrypted";
}

}  // extern "C"
