// One .vxar archive being written or read. The caller owns the stream and
// hands it over right after construction (`setOutput` to write, `setInput`
// to read); the Archive must be closed or destroyed before that stream is.
// Each mode is its own type inside (archive_writer.h, archive_reader.h);
// this is the face the programs use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "archive/archive_entry.h"
#include "platform/secret.h"

namespace otf {

class ArchiveCore;
class ArchiveReader;
class ArchiveWriter;
class Folder;
struct ArchiveTesting;

enum class ArchiveMode : std::uint8_t { Write = 1, Read = 2 };

// Fills `size` bytes of a fresh IV, each 1..127. The archive draws its IVs
// from the OS generator; a writer given its own source (two writes compared
// byte for byte) draws them from it instead.
using IvSource = std::function<void(std::uint8_t* iv, std::size_t size)>;

class Archive {
  public:
    Archive(std::u16string password, ArchiveMode mode, IvSource ivSource = {});
    // Write mode: completes the archive (see `close`).
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Read mode: the archive's bytes. Not owned.
    void setInput(std::istream& input);
    // Write mode: binary, empty, at 0. Not owned.
    void setOutput(std::ostream& output);
    // Optional; not owned.
    void setProgress(ArchiveProgress* progress);
    ArchiveProgress* progress() const;
    // Write mode: links that lead outside the item being added are followed
    // too, instead of being left out as ItemProblem::LinkOutside.
    void setFollowAllLinks(bool follow);

    // Threads that compress units (writing) or decrypt and inflate them
    // (reading), the caller's included, which also keeps their order: 0 = one
    // per processor the process may use (usableCpuCount), 1 = everything on
    // the caller's thread alone. The bytes are the same whatever the count;
    // progress is always told on the caller's thread.
    void setThreadCount(unsigned count);

    // Write mode: ready when the output is set. Read mode: reads trailer, key
    // block, password check and entry table; `error` tells why it failed.
    bool open();
    // Why the last failed operation failed; None while all is well.
    ArchiveError error() const;

    // ---- writing ----
    // Adds a file, or a folder with everything below it. Only folders and
    // regular files are stored. Links inside the item are followed after
    // everything reached without one (those that lead outside it are left
    // out as ItemProblem::LinkOutside and fail the add, unless
    // `setFollowAllLinks`), and each folder is stored once per archive: another way
    // to it is reported as ItemProblem::RepeatedFolder and does not fail the
    // add. An item that cannot be read is left out without a record, the
    // rest of the walk goes on, and the add returns false; so do special
    // files. Items with names no entry can carry are skipped with their
    // subtree (see `skippedInvalidNames`) and do not fail the add. A failed
    // output or a cancel (see `error`; the progress is asked before every
    // item) ends the add at once.
    bool addItem(const std::u16string& path);
    // The file at `nativePath` (the archive being written, its temporary
    // file) is never read into the archive.
    void excludeFromInput(const std::u16string& nativePath);
    // Records a new current entry for the item at `path`; its id, or -1
    // (also for a name no entry can carry, see `skippedInvalidNames`).
    std::int32_t beginEntry(const std::u16string& path, std::int32_t parentId);
    // Writes index, key block and trailer (once). True when the archive is
    // complete: every write succeeded, or nothing was ever added (then nothing
    // is written at all). Read mode: true.
    bool close();
    // True when items were left out because their names cannot be stored.
    bool skippedInvalidNames() const;

    // ---- reading ----
    std::size_t entryCount() const;
    // The bytes of units a restore of every entry reads: what its progress counts.
    std::int64_t payloadBytes() const;
    // Makes the entry with the next higher id current.
    bool nextEntry();
    // The current entry (a copy of its table record).
    const ArchiveEntry& currentEntry() const;
    // The current entry's path: its ancestors' names and its own, joined with "\".
    std::u16string currentEntryPath() const;
    // The path of the table entry with that id, spelt as currentEntryPath
    // spells it; empty for none. Built from the table's records each time
    // (the page asks for the rows it shows).
    std::u16string entryPath(std::int32_t id) const;
    // A copy of the table entry with that id, valid until the next call;
    // nullptr for none.
    const ArchiveEntry* entry(std::int32_t id);
    // Restores the current file entry as the child `name` of an open folder,
    // never through a link (through a temporary file beside it, so a failure
    // leaves an existing file as it was), and sets its modification time.
    bool extractFileInto(const Folder& folder, const std::u16string& name);
    // Restores the current entry's contents into `out`. False for a damaged
    // or truncated entry (a record that promises data and holds no unit
    // included), a failed write or a cancel.
    bool extractEntryData(std::ostream& out);
    // The same a piece at a time, for a caller that must return to its own
    // loop between pieces (the page's worker lets its browser collect what
    // the reads left behind). `beginEntryData` restores what it restores at
    // once (an empty entry, the threads' paths) and answers More when the
    // rest is left to `continueEntryData`, which restores units until about
    // `inputBytes` of the archive are read. Failed as extractEntryData fails.
    enum class DataStep : std::uint8_t { More, Done, Failed };
    DataStep beginEntryData(std::ostream& out);
    DataStep continueEntryData(std::ostream& out, std::int64_t inputBytes);

  private:
    friend struct ArchiveTesting;  // tests/support/archive_testing.h
    // Each half made where it is defined (archive_write.cpp, archive_read.cpp).
    void attachWriter(SecretText password, IvSource ivSource);
    void attachReader(SecretText password);

    std::unique_ptr<ArchiveCore> core_;  // the one below, as both share it
    ArchiveWriter* writer_ = nullptr;    // write mode
    ArchiveReader* reader_ = nullptr;    // read mode
};

// True for a name that an entry may carry: not "..", no "\", "/" or NUL, at
// most 127 UTF-16 code units, and none that Windows cannot create (control
// characters, any of : < > " | ? *, a trailing dot or space, a device name
// such as CON or com1.txt), so that every build can restore what any build
// writes. An empty name is storable only for a top-level item (a drive root).
bool isStorableEntryName(const std::u16string& name, bool topLevel);

}  // namespace otf
