// Every request to put written bytes on the disk goes through the current
// DiskSync, so that a test can see which were made, in what order, and act
// between them (the steps are the last moments before and after a commit).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace otf {

enum class SyncStep : std::uint8_t {
    File,        // a file's data and size (fsync / FlushFileBuffers), before its rename
    Folder,      // a folder's entries (fsync of the folder), after a rename into it
    FileSystem,  // everything of one file system (syncfs), at the end of a restore
};

class DiskSync {
  public:
    virtual ~DiskSync() = default;
    // `path`: the file or folder as the caller reached it. `flush` is the
    // real call; its result is returned.
    virtual bool sync(SyncStep step, const std::u16string& path,
                      const std::function<bool()>& flush) {
        (void)step;
        (void)path;
        return flush();
    }
};

// The one in use (a plain pass-through unless a test put its own in).
DiskSync& diskSync();
// Puts `sync` in use (nullptr: the plain one); returns the previous one.
DiskSync* setDiskSync(DiskSync* sync);

}  // namespace otf
