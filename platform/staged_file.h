// Writes a file beside its target and moves it over the target only when it
// is complete, so a failed write never destroys what was there and leaves no
// partial file behind. Where the system has nameless files (Linux), a file
// staged in a held folder has no name until its commit: a process killed
// however it ends leaves nothing of it. The temporary file is written through the handle that
// created it exclusively, and the move replaces a link at the target rather
// than writing through it. A commit puts the file on the disk before the move
// and the folder's new entry after it, so a reported success survives a power
// loss.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/native_file.h"

namespace otf {

class StagedFile {
  public:
    // Beside `target`; its folder is taken as named (links in it followed).
    explicit StagedFile(const std::u16string& target);
    // For the child `name` of `folder`, which must outlive this object.
    StagedFile(const Folder& folder, std::u16string name);
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // False when the temporary file could not be created.
    bool isOpen() const { return open_; }
    // Binary stream over the temporary file.
    std::ostream& stream() { return *stream_; }
    // The target and the temporary file, in native form (for callers that
    // change the file by path between `closeStream` and `commit`; a file
    // staged in a held folder has no path until its commit).
    std::u16string target() const { return folder_->childPath(name_); }
    std::u16string tempPath() const { return folder_->childPath(tempName_); }
    // The folder the file goes into.
    const Folder& folder() const { return *folder_; }

    // Given to the file when it is committed, through its handle.
    void setModifiedTime(std::int64_t seconds) { modifiedTime_ = seconds; }
    // Leaves the flushes to the disk to the caller (who syncs the whole file
    // system once at the end of a run).
    void deferSync() { syncDeferred_ = true; }
    // Flushes and closes the stream; true when everything written reached the file.
    bool closeStream();
    // When every write succeeded, moves the temporary file over the target;
    // a replaced file's permission bits are kept. False leaves the target
    // untouched and the temporary file removed (or, rarely, the target
    // replaced but its folder not synced).
    bool commit();
    // The same, under the target's name only while nothing has it: Taken
    // when something appeared there, which is kept as it is.
    RenameResult commitNew();
    // The same under the first name `candidate(0)`, `candidate(1)`, ... that
    // nothing has, at most `tries` of them; `chosen` receives it.
    RenameResult commitFirstFree(const std::function<std::u16string(unsigned)>& candidate,
                                 unsigned tries, std::u16string& chosen);
    // Drops the temporary file now.
    void discard();

  private:
    void create(bool nameless);
    RenameResult finish(bool replace);
    // Flushed, timed and (unless deferred) synced; a named file is closed.
    bool prepare(bool replace);
    RenameResult place(const std::u16string& name, bool replace);
    // After `place`: committed, or the temporary file dropped.
    RenameResult settle(RenameResult placed);

    Folder ownFolder_;
    const Folder* folder_;
    std::u16string name_;
    std::u16string tempName_;
    NativeFile file_;
    std::unique_ptr<NativeFileBuf> buffer_;
    std::unique_ptr<std::ostream> stream_;
    std::int64_t modifiedTime_ = -1;
    bool open_ = false;
    bool nameless_ = false;
    bool writesOk_ = true;
    bool syncDeferred_ = false;
    bool committed_ = false;
};

}  // namespace otf
