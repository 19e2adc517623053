#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk_sync.h"
#include "platform/native_file.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace otf {
namespace {

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

NativeFile NativeFile::openRegular(const std::u16string& nativePath) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int d = ::open(toUtf8(nativePath).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d < 0) {
        keepSystemError();
        return {};
    }
    struct stat st {};
    if (::fstat(d, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(d);
        return {};
    }
    ::fcntl(d, F_SETFL, ::fcntl(d, F_GETFL) & ~O_NONBLOCK);
    return NativeFile(d);
}

std::int64_t NativeFile::read(void* data, std::int64_t size) {
    if (!isOpen()) return -1;
    for (;;) {
        const ssize_t n = ::read(fd(handle_), data, static_cast<std::size_t>(size));
        if (n >= 0) return n;
        if (errno != EINTR) {
            keepSystemError();
            return -1;
        }
    }
}

bool NativeFile::writeAll(const void* data, std::int64_t size) {
    if (!isOpen()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd(handle_), p, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) keepSystemError();
        if (n <= 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

bool NativeFile::setModifiedTime(std::int64_t seconds) {
    if (!isOpen()) return false;
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    if (::futimens(fd(handle_), times) == 0) return true;
    keepSystemError();
    return false;
}

bool NativeFile::setMode(std::uint32_t mode) {
    return isOpen() && ::fchmod(fd(handle_), static_cast<mode_t>(mode & 07777)) == 0;
}

bool NativeFile::sync(const std::u16string& path) {
    return isOpen() && diskSync().sync(SyncStep::File, path, [this] {
        if (::fsync(fd(handle_)) == 0) return true;
        keepSystemError();
        return false;
    });
}

bool NativeFile::close() {
    if (!isOpen()) return true;
    const int result = ::close(fd(std::exchange(handle_, kNone)));
    // EINTR after close still released the descriptor; EIO is a lost write.
    if (result == 0 || errno == EINTR) return true;
    keepSystemError();
    return false;
}

Folder::~Folder() {
    if (open_) ::close(fd(handle_));
}

Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      open_(std::exchange(other.open_, false)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (open_) ::close(fd(handle_));
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

Folder Folder::open(const std::u16string& nativePath) {
    Folder folder;
    const std::string path = nativePath.empty() ? "." : toUtf8(nativePath);
    const int d = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) {
        keepSystemError();
        return folder;
    }
    folder.path_ = nativePath;
    folder.handle_ = d;
    folder.open_ = true;
    return folder;
}

Folder Folder::duplicate() const {
    Folder copy;
    if (!open_) return copy;
    const int d = ::fcntl(fd(handle_), F_DUPFD_CLOEXEC, 0);
    if (d < 0) return copy;
    copy.path_ = path_;
    copy.handle_ = d;
    copy.open_ = true;
    return copy;
}

std::u16string Folder::childPath(const std::u16string& name) const {
    if (path_.empty()) return name;
    if (path_.back() == u'/') return path_ + name;
    return path_ + u'/' + name;
}

Folder Folder::enter(const std::u16string& name, bool create) const {
    Folder child;
    if (!open_) return child;
    const std::string n = toUtf8(name);
    if (create && ::mkdirat(fd(handle_), n.c_str(), 0777) != 0 && errno != EEXIST) {
        keepSystemError();
        return child;
    }
    const int d = ::openat(fd(handle_), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) {
        keepSystemError();
        return child;
    }
    child.path_ = childPath(name);
    child.handle_ = d;
    child.open_ = true;
    return child;
}

NativeFile Folder::createUnique(const std::u16string& prefix, std::u16string& name) const {
    if (!open_) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::u16string candidate = prefix + uniqueSuffix() + u".tmp";
        const int d = ::openat(fd(handle_), toUtf8(candidate).c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (d >= 0) {
            name = candidate;
            return NativeFile(d);
        }
        if (errno != EEXIST) {
            keepSystemError();
            break;
        }
    }
    return {};
}

bool Folder::modeOf(const std::u16string& name, std::uint32_t& mode) const {
    struct stat st {};
    if (!open_ || ::fstatat(fd(handle_), toUtf8(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        return false;
    }
    mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return true;
}

bool Folder::replace(const std::u16string& from, const std::u16string& to) const {
    if (!open_) return false;
    if (::renameat(fd(handle_), toUtf8(from).c_str(), fd(handle_), toUtf8(to).c_str()) == 0) {
        return true;
    }
    keepSystemError();
    return false;
}

NativeFile Folder::openExisting(const std::u16string& name) const {
    if (!open_) return {};
    const int d = ::openat(fd(handle_), toUtf8(name).c_str(),
                           O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d < 0) {
        keepSystemError();
        return {};
    }
    struct stat st {};
    if (::fstat(d, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(d);
        return {};
    }
    return NativeFile(d);
}

namespace {

// Errors of a file system that cannot do what was asked at all (network and
// FAT mounts: no exclusive rename, no hard links), as opposed to this call failing.
bool unsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP ||
           code == EPERM || code == EXDEV;
}

// `to` created exclusively in `folder` and `source`'s bytes, mode and
// modification time copied into it: the commit of a file system that makes
// no links, which still never replaces anything.
RenameResult copyNew(int source, int folder, const std::string& to) {
    struct stat st {};
    if (::fstat(source, &st) != 0) {
        keepSystemError();
        return RenameResult::Failed;
    }
    const int d =
        ::openat(folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d < 0) {
        if (errno == EEXIST) return RenameResult::Taken;
        keepSystemError();
        return RenameResult::Failed;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (off_t at = 0; ok;) {
        const ssize_t n = ::pread(source, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(d, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
        at += n;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ok = ok && ::fchmod(d, st.st_mode & 0777) == 0 && ::futimens(d, times) == 0 && ::fsync(d) == 0;
    if (!ok) keepSystemError();
    if (::close(d) != 0 && errno != EINTR) ok = false;
    if (ok) return RenameResult::Done;
    // Only what this call created exclusively is taken away again.
    ::unlinkat(folder, to.c_str(), 0);
    return RenameResult::Failed;
}

}  // namespace

RenameResult Folder::renameNew(const std::u16string& from, const std::u16string& to) const {
    if (!open_) return RenameResult::Failed;
    const std::string f = toUtf8(from), t = toUtf8(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(fd(handle_), f.c_str(), fd(handle_), t.c_str(), RENAME_NOREPLACE) == 0) {
        return RenameResult::Done;
    }
    if (errno == EEXIST) return RenameResult::Taken;
    // File systems without the flag: a hard link fails just as well when the
    // name is taken.
    if (!unsupported(errno)) {
        keepSystemError();
        return RenameResult::Failed;
    }
#endif
    if (::linkat(fd(handle_), f.c_str(), fd(handle_), t.c_str(), 0) == 0) {
        ::unlinkat(fd(handle_), f.c_str(), 0);
        return RenameResult::Done;
    }
    if (errno == EEXIST) return RenameResult::Taken;
    if (!unsupported(errno)) {
        keepSystemError();
        return RenameResult::Failed;
    }
    // Neither: never a rename that could replace what appeared meanwhile.
    const int source = ::openat(fd(handle_), f.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) {
        keepSystemError();
        return RenameResult::Failed;
    }
    const RenameResult copied = copyNew(source, fd(handle_), t);
    ::close(source);
    if (copied == RenameResult::Done) ::unlinkat(fd(handle_), f.c_str(), 0);
    return copied;
}

NativeFile Folder::createAnonymous() const {
#ifdef O_TMPFILE
    if (open_) {
        // Readable too: a file system that makes no links gets a copy of it.
        const int d = ::openat(fd(handle_), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (d >= 0) return NativeFile(d);
    }
#endif
    return {};
}

RenameResult Folder::linkNew(const NativeFile& file, const std::u16string& name) const {
    if (!open_ || !file.isOpen()) return RenameResult::Failed;
    const std::string t = toUtf8(name);
    // AT_EMPTY_PATH needs a privilege; the descriptor's /proc name does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd(file.handle_));
    if (::linkat(AT_FDCWD, self.c_str(), fd(handle_), t.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return RenameResult::Done;
    }
    if (errno == EEXIST) return RenameResult::Taken;
    if (!unsupported(errno) && errno != ENOENT) {
        keepSystemError();
        return RenameResult::Failed;
    }
    return copyNew(fd(file.handle_), fd(handle_), t);
}

bool Folder::linkOver(const NativeFile& file, const std::u16string& name,
                      std::u16string& tempName) const {
    tempName.clear();
    // Named beside the target first, then moved over it in one step.
    for (int attempt = 0; attempt < 16 && tempName.empty(); ++attempt) {
        const std::u16string candidate = u"~vx" + uniqueSuffix() + u".tmp";
        const RenameResult linked = linkNew(file, candidate);
        if (linked == RenameResult::Failed) return false;
        if (linked == RenameResult::Done) tempName = candidate;
    }
    return !tempName.empty() && replace(tempName, name);
}

StatusResult Folder::lookup(const std::u16string& name, FileKind& kind) const {
    struct stat st {};
    if (!open_) return StatusResult::Failed;
    if (::fstatat(fd(handle_), toUtf8(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        if (code == ENOENT) return StatusResult::Missing;
        keepSystemErrorCode(code);
        return StatusResult::Failed;
    }
    kind = S_ISDIR(st.st_mode)   ? FileKind::Folder
           : S_ISREG(st.st_mode) ? FileKind::Regular
                                 : FileKind::Other;
    return StatusResult::Ok;
}

RenameResult Folder::makeNew(const std::u16string& name) const {
    if (!open_) return RenameResult::Failed;
    if (::mkdirat(fd(handle_), toUtf8(name).c_str(), 0777) == 0) return RenameResult::Done;
    if (errno == EEXIST) return RenameResult::Taken;
    keepSystemError();
    return RenameResult::Failed;
}

bool Folder::sync() const {
    return open_ && diskSync().sync(SyncStep::Folder, path_, [this] {
        if (::fsync(fd(handle_)) == 0) return true;
        keepSystemError();
        return false;
    });
}

namespace {

bool syncFileSystemOf(int folder) {
#ifdef __EMSCRIPTEN__
    (void)folder;
    return true;  // the page's files live in memory
#else
    if (::syncfs(folder) == 0) return true;
    keepSystemError();
    return false;
#endif
}

}  // namespace

bool Folder::syncFileSystem() const {
    return open_ && diskSync().sync(SyncStep::FileSystem, path_,
                                    [this] { return syncFileSystemOf(fd(handle_)); });
}

std::uint64_t Folder::device() const {
    struct stat st {};
    if (!open_ || ::fstat(fd(handle_), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_dev);
}

bool Folder::remove(const std::u16string& name) const {
    return open_ && ::unlinkat(fd(handle_), toUtf8(name).c_str(), 0) == 0;
}

}  // namespace otf
