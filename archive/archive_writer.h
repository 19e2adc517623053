// The writing half of an Archive: the walk (walk.cpp), the units, the index,
// the key block and the trailer (archive_write.cpp), and small files carried
// ahead on the workers (write_ahead.cpp). Nothing of the reader's.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_core.h"
#include "archive/walk_rules.h"
#include "otf/process_stream.h"
#include "platform/filesystem.h"
#include "platform/native_file.h"

namespace otf {

// What one step of a walk came to: go on, go on with an item left out (the
// add fails), or the walk must end (a failed output, a cancel). The worse of
// two is the larger.
enum class WalkStep : std::uint8_t { Next, LeftOut, Stop };
inline WalkStep worse(WalkStep a, WalkStep b) { return std::max(a, b); }

// What writing a piece of the archive came to: written, refused because the
// archive would pass what 32-bit offsets hold (or a file grew past what a
// record holds), or failed (the output, a read, a unit's tools, a cancel).
enum class Written : std::uint8_t { Ok, TooLarge, Failed };

// A file being read.
struct AheadSource {
    explicit AheadSource(const std::u16string& nativePath)
        : file(NativeFile::openRegular(nativePath)) {}
    NativeFile file;
    NativeFileBuf buffer{file};
    std::istream in{&buffer};
};

// A small file read ahead: what its entry needs when its turn comes. Its
// units are worked on in the slot of the same rank in the window.
struct AheadEntry {
    std::u16string path;
    std::int32_t parentId = 0;
    FileStatus status;
    std::size_t units = 0;  // units of the budget it holds
    bool readFailed = false;
    bool changed = false;  // its size or time changed while it was read
    int systemError = 0;   // the system's code for a failed read, 0 when none
    // Still open when the file held more than was read ahead: the rest is
    // written in its turn.
    std::unique_ptr<AheadSource> rest;
};

// Small files in flight during a walk: read on the caller's thread,
// compressed and encrypted (each from its own IV, so independently of the
// others) by the workers, written in walk order.
using FilesAhead = EntriesInFlight<AheadEntry>;
// Its window over the workers' entry slots (write_ahead.cpp).
std::unique_ptr<FilesAhead> startFilesAhead(ArchiveWorkers& workers);

// True when the file at `path` no longer has the size and modification time
// of `before` (or its status cannot be read): it changed while it was read.
bool changedSince(const std::u16string& path, const FileStatus& before);

class ArchiveWriter final : public ArchiveCore {
  public:
    ArchiveWriter(SecretText password, IvSource ivSource);
    ~ArchiveWriter() override;

    bool open() override;
    bool close() override;
    std::size_t entryCount() const override { return recordCount_; }
    void setThreadCount(unsigned count) override;

    void setOutput(std::ostream& output) { output_ = &output; }
    void setFollowAllLinks(bool follow) { followAllLinks_ = follow; }
    bool addItem(const std::u16string& path);
    void excludeFromInput(const std::u16string& nativePath);
    std::int32_t beginEntry(const std::u16string& path, std::int32_t parentId);
    bool skippedInvalidNames() const { return skippedInvalidNames_; }

    // Writes the current entry's units from `in`. A read error, a failed
    // unit or a failed write drops the current entry.
    Written writeEntryData(std::istream& in);
    // Puts the current entry into the table.
    bool commitEntry();
    // The record with that id, still to be written; nullptr for none. What
    // is changed in it replaces the record when the index is written.
    ArchiveEntry* record(std::int32_t id);

  private:
    struct WalkItem {
        std::u16string path;
        std::int32_t parentId;
        bool link;  // a link in the folder it was listed in
    };
    // The same, waiting in the walk's stack.
    struct PendingItem {
        PendingPath where;
        std::int32_t parentId;
        bool link;
    };

    // walk.cpp
    WalkStep walk(const std::u16string& path);
    WalkStep leaveOutLink(const WalkItem& item);
    WalkStep addWalkItem(const WalkItem& item, std::vector<PendingItem>& stack);
    WalkStep storeItem(const WalkItem& item, const FileStatus* status, int statusError,
                       std::vector<PendingItem>& stack);
    WalkStep addFolder(const WalkItem& item, const FileStatus& status,
                       std::vector<PendingItem>& stack);
    WalkStep addFile(const std::u16string& path, std::int32_t parentId, const FileStatus& status);
    // After a file's entry failed: dropped and reported as what `why` says.
    WalkStep leaveOutFile(const std::u16string& path, Written why, int systemError);

    // write_ahead.cpp. A small file read now and compressed and encrypted by
    // the workers while the entries before it are written: what writing
    // ahead of it came to, or nothing when it is left to the in-order path.
    std::optional<WalkStep> readAhead(const WalkItem& item, const FileStatus& status);
    // Writes the files read ahead, oldest first, until at most `room` units
    // are left ahead.
    WalkStep writeAhead(std::size_t room);
    WalkStep writeOldestAhead();
    Written writeAheadUnits(AheadEntry& entry, const EntrySlot& slot);
    // A fresh IV for an entry (format::kCipherBlock bytes).
    void drawEntryIv(std::uint8_t* iv, EncryptStrategy& cipher);

    // archive_write.cpp
    std::int32_t beginEntryWith(const std::u16string& path, std::int32_t parentId,
                                const FileStatus& status);
    // True when an entry `name` below `parentId` stays within the tree's bounds.
    bool fitsTree(const std::u16string& name, std::int32_t parentId) const;
    std::int64_t outputPosition();
    Written writeBytes(const void* data, std::int64_t size);
    // One unit: its int32 length, then its bytes.
    Written writeUnit(const std::uint8_t* data, std::int32_t length);
    // Pulls `chain` dry, writing each result as a unit (or bare, without
    // its length, for the verifier block). `source` counts the bytes read.
    Written writeUnits(ProcessStream& chain, bool prefixed, std::istream* source);
    // The same for an entry's data, compressed on the worker threads and
    // encrypted there in order by `cipher`, unit after unit on whichever
    // thread is free; `sourceBytes` were stored before.
    Written writeUnitsInParallel(std::istream& source, ArchiveWorkers& workers,
                                 EncryptCamellia& cipher, std::int64_t sourceBytes = 0);
    // The current entry's record once its units are out: size, types and IV.
    bool finishEntryRecord(const EncryptStrategy& cipher, const std::uint8_t* iv,
                           std::uint8_t compressionType);
    bool finish();
    void clearRecords();
    // The bytes of the record that starts at `at` in table_.
    Bytes recordBytes(std::size_t at) const;
    // Puts what record() handed out back into table_.
    void applyEdits();
    bool writeIndex();
    bool writeVerifier();
    bool writeKeyBlock();
    bool writeTrailer();

    IvSource ivSource_;
    std::ostream* output_ = nullptr;  // not owned
    bool followAllLinks_ = false;
    bool isOpen_ = false;
    bool entryBegun_ = false;
    std::int32_t lastId_ = 0;
    std::uint8_t compressionType_ = format::kZlib;
    std::int32_t compressionLevel_ = format::kCompressionLevel;
    std::uint8_t cipherType_ = format::kCamellia;
    ArchiveEntry currentEntry_;
    std::array<std::uint8_t, 2> versionBytes_{};
    // The table as it grows, held as compactly as the reader holds it: each
    // committed record already in its table form, back to back (a record
    // costs its bytes and no more), and for each id where it stands in the
    // tree, so that fitsTree needs no walk up the parents.
    struct TreeSpot {
        std::uint16_t depth = 0;  // 0: no record with that id
        std::uint16_t pathUnits = 0;
    };
    std::deque<std::uint8_t> table_;
    std::deque<TreeSpot> spots_;  // by id - 1
    std::size_t recordCount_ = 0;
    std::map<std::int32_t, ArchiveEntry> edited_;  // records handed out by record()

    bool outputBroken_ = false;
    bool wroteAnything_ = false;
    bool closed_ = false;
    bool closeResult_ = true;
    bool skippedInvalidNames_ = false;
    std::int32_t indexOffset_ = 0;
    std::int32_t indexLength_ = 0;
    std::int16_t indexIvLength_ = 0;
    std::array<std::uint8_t, format::kMaxIvLength> indexIv_{};
    std::int32_t keyBlockOffset_ = 0;
    std::int16_t keyBlockLength_ = 0;

    std::vector<FileIdentity> excluded_;
    WalkedFolders walkedFolders_;
    std::unique_ptr<FilesAhead> ahead_;  // during a walk with workers
};

}  // namespace otf
