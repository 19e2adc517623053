// What both directions of an archive speak of: an entry's record, why a job
// failed, why an item was left out, and the progress a long job reports to.
// Below the writer, the reader and the record codec; it includes nothing of
// theirs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archive/format.h"

namespace otf {

// Why reading (or writing) an archive failed.
enum class ArchiveError : std::uint8_t {
    None,
    WrongPassword,  // a sound key block whose verifier the password does not open
    Damaged,        // a table, record or unit that does not decode, or an entry cut short
    NotArchive,     // no trailer and key block that decode (also a file cut at its end)
    WriteFailed,    // an output could not be written
    Cancelled,      // the progress callback asked to stop
    OutOfMemory,    // a unit's buffers or tools could not be had
    TooLarge,       // the sources together are more than one archive holds
};

// Why an item was left out of an archive being written, or stored otherwise
// than it is (TimeClamped).
enum class ItemProblem : std::uint8_t {
    Unreadable,   // a file that could not be opened or read to its end
    NotListable,  // a folder whose contents could not be listed
    SpecialFile,  // a pipe, socket or device: never opened
    TooLarge,     // 2^31 bytes or more, or past what the archive can hold
    InvalidName,  // a name no entry can carry, or that some build cannot restore
    // A link to a folder the job has stored already (or is storing): its
    // contents are in the archive once. Left out without failing the add.
    RepeatedFolder,
    // A top-level item named like an earlier one of the same job: a restore
    // could never give both their own place.
    DuplicateName,
    // A link met in the walk that leads outside the item being added: left
    // out unless every link is to be followed (`Archive::setFollowAllLinks`).
    LinkOutside,
    // Stored, with a modification time outside what a record holds moved to
    // the nearest it does hold (format::kMinModifiedTime..kMaxModifiedTime).
    TimeClamped,
    // Stored as far as it was read, but its size or modification time
    // changed while it was read: what the entry holds may be neither the old
    // content nor the new. Fails the add like an item left out.
    ChangedWhileRead,
    // Restoring: an entry whose name this build would change or cannot create
    // (the Windows build: isRestorableHere); it and everything inside it are
    // not restored, the rest goes on.
    NotRestorableHere,
};

// Told about a long job as it runs; it can ask the job to stop.
class ArchiveProgress {
  public:
    virtual ~ArchiveProgress() = default;
    // The job will process about `totalBytes` of source (writing) or payload
    // (reading); told once, before the first item.
    virtual void beginJob(std::int64_t totalBytes) { (void)totalBytes; }
    // A file or entry begins (writing: its source path; reading: its entry path).
    virtual void beginItem(const std::u16string& path) { (void)path; }
    // `bytes` more of source (writing) or payload (reading) were processed;
    // false stops the job, which then fails with ArchiveError::Cancelled.
    virtual bool advance(std::int64_t bytes) = 0;
    // Asked before every item of a walk or a size count, every entry of a
    // restore and every step of a build, whatever their size (folders and
    // empty files process no bytes); false stops the job as `advance` does.
    // By default a report of no bytes.
    virtual bool keepGoing() { return advance(0); }
    // An item was left out of the archive being written (or, for
    // TimeClamped, stored with another time); `systemError` is the system's
    // code for why it could not be read or listed, 0 when none.
    virtual void itemFailed(const std::u16string& path, ItemProblem problem, int systemError) {
        (void)path;
        (void)problem;
        (void)systemError;
    }
};

// One file or folder of an archive: the fields of its record plus `isFolder`.
struct ArchiveEntry {
    std::int16_t recordLength = 0;
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    bool isFolder = false;
    std::uint16_t attributes = 0;
    std::int32_t dataOffset = 0;
    std::int32_t dataSize = 0;
    std::int32_t modifiedTime = -1;
    std::int32_t sourceSize = -1;
    std::uint8_t compressionType = 0;
    std::uint8_t cipherType = 0;
    std::int16_t keyBits = 0;
    std::array<std::uint8_t, 2> formatVersion{};
    std::int16_t ivLength = 0;
    std::int16_t nameLength = 0;
    std::array<std::uint8_t, format::kMaxIvLength> entryIv{};
    std::u16string name;
};

}  // namespace otf
