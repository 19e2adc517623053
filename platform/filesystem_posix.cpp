#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/filesystem.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace otf {

char16_t nativeSeparator() { return u'/'; }

StatusResult readFileStatus(const std::u16string& nativePath, FileStatus& status) {
    struct stat st {};
    if (::stat(toUtf8(nativePath).c_str(), &st) != 0) {
        const int code = errno;
        keepSystemErrorCode(code);
        return code == ENOENT ? StatusResult::Missing : StatusResult::Failed;
    }
    status.isFolder = S_ISDIR(st.st_mode);
    status.kind = S_ISDIR(st.st_mode)   ? FileKind::Folder
                  : S_ISREG(st.st_mode) ? FileKind::Regular
                                        : FileKind::Other;
    status.identity = {static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
    status.modifiedTime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.accessTime = static_cast<std::int64_t>(st.st_atim.tv_sec);
    status.size = static_cast<std::int64_t>(st.st_size);
    return StatusResult::Ok;
}

bool listFolder(const std::u16string& nativePath, std::vector<FolderItem>& items) {
    items.clear();
    DIR* dir = ::opendir(toUtf8(nativePath).c_str());
    if (dir == nullptr) {
        keepSystemError();
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FolderItem item;
        // Nothing is hidden or system here: dot-files are data like any other.
        item.name = fromUtf8(name);
        item.link = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN) {
            // Some file systems leave the type to a stat of its own.
            struct stat st {};
            item.link = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(st.st_mode);
        }
        items.push_back(std::move(item));
    }
    const bool complete = errno == 0;
    if (!complete) keepSystemError();
    ::closedir(dir);
    return complete;
}

bool makeFolder(const std::u16string& nativePath) {
    return ::mkdir(toUtf8(nativePath).c_str(), 0777) == 0;
}

bool setFileTimes(const std::u16string& nativePath, std::int64_t accessTime,
                  std::int64_t modifiedTime) {
    timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(accessTime);
    times[1].tv_sec = static_cast<time_t>(modifiedTime);
    return ::utimensat(AT_FDCWD, toUtf8(nativePath).c_str(), times, 0) == 0;
}

bool isNameSafeHere(std::u16string_view) { return true; }

bool onlyOwnerCanWrite(const std::u16string& nativePath) {
    std::string path = toUtf8(nativePath);
    if (path.empty() || path[0] != '/') return false;
    const uid_t me = geteuid();
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return false;
        if (st.st_uid != 0 && st.st_uid != me) return false;
        const bool rootSticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !rootSticky) return false;
        if (path == "/") return true;
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

}  // namespace otf
