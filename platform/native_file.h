// Files and folders used through the handles the OS gave for them, so that
// what was checked is what gets read or written: a name swapped for a link
// or a pipe between a check and a use changes nothing.
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace otf {

class NativeFile {
  public:
    NativeFile() = default;
    ~NativeFile();
    NativeFile(NativeFile&& other) noexcept;
    NativeFile& operator=(NativeFile&& other) noexcept;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // A regular file (a link to one is followed), for reading. Pipes,
    // sockets and devices are refused without blocking on them.
    static NativeFile openRegular(const std::u16string& nativePath);

    bool isOpen() const { return handle_ != kNone; }
    // Up to `size` bytes; 0 at the end, -1 on an error.
    std::int64_t read(void* data, std::int64_t size);
    bool writeAll(const void* data, std::int64_t size);
    // Sets the modification time, leaving the access time alone.
    bool setModifiedTime(std::int64_t seconds);
    // POSIX permission bits; nothing to do on Windows.
    bool setMode(std::uint32_t mode);
    // Puts what was written on the disk (through `diskSync()`); `path` names
    // the file for it.
    bool sync(const std::u16string& path);
    // Closes; false when a write could not be completed.
    bool close();

  private:
    friend class Folder;
    static constexpr std::intptr_t kNone = -1;
    explicit NativeFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = kNone;
};

// How a finished file takes its name.
enum class RenameResult : std::uint8_t { Done, Taken, Failed };

// An open folder whose children are entered, created and replaced without
// following symbolic links, relative to its handle and never by a path
// looked up again (POSIX: *at calls on its descriptor; Windows: NtCreateFile
// and renames by handle relative to it, reparse points refused on the opened
// handle, which is held without delete sharing).
class Folder {
  public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The folder at `nativePath` itself; links in that path are followed,
    // because the user named it.
    static Folder open(const std::u16string& nativePath);

    bool isOpen() const { return open_; }
    // The same folder through a handle of its own.
    Folder duplicate() const;
    // Its path in native form, as it was reached.
    const std::u16string& path() const { return path_; }
    std::u16string childPath(const std::u16string& name) const;

    // The child folder `name`, made first when missing and `create` is set.
    // Not open when the child is a link, not a folder, or cannot be made.
    Folder enter(const std::u16string& name, bool create) const;
    // A new file here with an unused name beginning with `prefix`, created
    // exclusively; `name` receives its name.
    NativeFile createUnique(const std::u16string& prefix, std::u16string& name) const;
    // A new file here without a name (Linux's O_TMPFILE; on Windows, a
    // temporary one deleted when its handle closes): nothing of it is left
    // when the process ends, however it ends, before `linkNew` or
    // `linkOver`. Not open where the file system has no such files.
    NativeFile createAnonymous() const;
    // Gives the nameless `file` the child name `name` only while nothing has
    // it (Taken otherwise); where the file system makes no links, a copy
    // created exclusively under that name.
    RenameResult linkNew(const NativeFile& file, const std::u16string& name) const;
    // Puts the nameless `file` in the place of the child `name`, replacing
    // what is there (a link is replaced, never written through). `tempName`
    // receives a name it was given on the way and may still have after a
    // failure ("" when none).
    bool linkOver(const NativeFile& file, const std::u16string& name,
                  std::u16string& tempName) const;
    // What the child `name` is, looked at itself (a link is Other).
    StatusResult lookup(const std::u16string& name, FileKind& kind) const;
    // Makes the child folder `name` only while nothing has that name.
    RenameResult makeNew(const std::u16string& name) const;
    // The permission bits of the child `name` when it is a regular file (not
    // through a link).
    bool modeOf(const std::u16string& name, std::uint32_t& mode) const;
    // The existing regular file `name`, for writing, not through a link.
    NativeFile openExisting(const std::u16string& name) const;
    // Moves the child `from` over the child `to`; a link at `to` is replaced,
    // never written through.
    bool replace(const std::u16string& from, const std::u16string& to) const;
    // Gives the child `from` the name `to` only while nothing has it
    // (Taken otherwise); what appears there meanwhile is never replaced,
    // also where the file system has neither an exclusive rename nor links
    // (then `to` is created exclusively and `from` copied into it).
    RenameResult renameNew(const std::u16string& from, const std::u16string& to) const;
    bool remove(const std::u16string& name) const;
    // Puts the folder's entries (a rename into it) on the disk, through `diskSync()`.
    bool sync() const;
    // Puts everything written to this folder's file system on the disk
    // (POSIX syncfs); false where the system offers no such call.
    bool syncFileSystem() const;
    // The file system the folder is on (0 when unknown).
    std::uint64_t device() const;

  private:
    // 12 random hex digits for a temporary name.
    static std::u16string uniqueSuffix();

    std::u16string path_;
    std::intptr_t handle_ = -1;  // POSIX descriptor, Windows HANDLE
    bool open_ = false;
};

// Buffered std::streambuf over a NativeFile it does not own.
class NativeFileBuf : public std::streambuf {
  public:
    explicit NativeFileBuf(NativeFile& file, std::size_t bufferSize = 65536);
    ~NativeFileBuf() override;
    NativeFileBuf(const NativeFileBuf&) = delete;
    NativeFileBuf& operator=(const NativeFileBuf&) = delete;
    // False once a read or write failed.
    bool healthy() const { return healthy_; }

  protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

  private:
    bool flushOut();

    NativeFile& file_;
    std::vector<char> in_;
    std::vector<char> out_;
    std::int64_t position_ = 0;  // bytes read or written through the file so far
    bool healthy_ = true;
};

}  // namespace otf
