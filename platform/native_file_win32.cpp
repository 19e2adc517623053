#include <windows.h>

#include <random>
#include <utility>

#include "platform/disk_sync.h"
#include "platform/native_file.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/wide_win32.h"

namespace otf {
namespace {

HANDLE h(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// 100 ns ticks since 1601 for seconds since 1970.
FILETIME toFileTime(std::int64_t seconds) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// A folder handle held without delete sharing: while it is open, the folder
// can be neither renamed nor replaced, so its path keeps naming it.
HANDLE openFolder(const std::u16string& path, bool followLinks) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE folder =
        CreateFileW(wide(path), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return folder;
    // Checked on what was opened, not on the name: a junction put in place
    // after any earlier look is seen here.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(folder);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

}  // namespace

NativeFile NativeFile::openRegular(const std::u16string& nativePath) {
    const HANDLE file =
        CreateFileW(wide(nativePath), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        keepSystemError();
        return {};
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return {};
    }
    return NativeFile(reinterpret_cast<std::intptr_t>(file));
}

std::int64_t NativeFile::read(void* data, std::int64_t size) {
    if (!isOpen()) return -1;
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    if (!ReadFile(h(handle_), data, want, &n, nullptr)) {
        keepSystemError();
        return -1;
    }
    return n;
}

bool NativeFile::writeAll(const void* data, std::int64_t size) {
    if (!isOpen()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
        if (!WriteFile(h(handle_), p, want, &n, nullptr)) {
            keepSystemError();
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

bool NativeFile::setModifiedTime(std::int64_t seconds) {
    if (!isOpen()) return false;
    const FILETIME time = toFileTime(seconds);
    if (SetFileTime(h(handle_), nullptr, nullptr, &time)) return true;
    keepSystemError();
    return false;
}

bool NativeFile::setMode(std::uint32_t) { return isOpen(); }

bool NativeFile::sync(const std::u16string& path) {
    return isOpen() && diskSync().sync(SyncStep::File, path, [this] {
        if (FlushFileBuffers(h(handle_))) return true;
        keepSystemError();
        return false;
    });
}

bool NativeFile::close() {
    if (!isOpen()) return true;
    if (CloseHandle(h(std::exchange(handle_, kNone)))) return true;
    keepSystemError();
    return false;
}

Folder::~Folder() {
    if (open_) CloseHandle(h(handle_));
}

Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      open_(std::exchange(other.open_, false)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (open_) CloseHandle(h(handle_));
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

Folder Folder::open(const std::u16string& nativePath) {
    Folder folder;
    const HANDLE handle = openFolder(nativePath.empty() ? u"." : nativePath, true);
    if (handle == INVALID_HANDLE_VALUE) {
        keepSystemError();
        return folder;
    }
    folder.path_ = nativePath;
    folder.handle_ = reinterpret_cast<std::intptr_t>(handle);
    folder.open_ = true;
    return folder;
}

Folder Folder::duplicate() const {
    Folder copy;
    HANDLE handle = nullptr;
    if (!open_ || !DuplicateHandle(GetCurrentProcess(), h(handle_), GetCurrentProcess(), &handle, 0,
                                   FALSE, DUPLICATE_SAME_ACCESS)) {
        return copy;
    }
    copy.path_ = path_;
    copy.handle_ = reinterpret_cast<std::intptr_t>(handle);
    copy.open_ = true;
    return copy;
}

std::u16string Folder::childPath(const std::u16string& name) const {
    if (path_.empty()) return name;
    if (path_.back() == u'\\' || path_.back() == u'/') return path_ + name;
    return path_ + u'\\' + name;
}

Folder Folder::enter(const std::u16string& name, bool create) const {
    Folder child;
    if (!open_) return child;
    const std::u16string path = childPath(name);
    DWORD createError = ERROR_ALREADY_EXISTS;
    if (create && !CreateDirectoryW(wide(path), nullptr)) createError = GetLastError();
    const HANDLE handle = openFolder(path, false);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder that could not be made: its reason, not the open's.
        if (create && createError != ERROR_ALREADY_EXISTS) {
            keepSystemErrorCode(static_cast<int>(createError));
        } else {
            keepSystemError();
        }
        return child;
    }
    child.path_ = path;
    child.handle_ = reinterpret_cast<std::intptr_t>(handle);
    child.open_ = true;
    return child;
}

NativeFile Folder::createUnique(const std::u16string& prefix, std::u16string& name) const {
    if (!open_) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::u16string candidate = prefix + uniqueSuffix() + u".tmp";
        const HANDLE file = CreateFileW(wide(childPath(candidate)), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            name = candidate;
            return NativeFile(reinterpret_cast<std::intptr_t>(file));
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            keepSystemError();
            break;
        }
    }
    return {};
}

bool Folder::modeOf(const std::u16string&, std::uint32_t&) const { return false; }

NativeFile Folder::openExisting(const std::u16string& name) const {
    if (!open_) return {};
    const HANDLE file = CreateFileW(wide(childPath(name)), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        keepSystemError();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(file);
        return {};
    }
    return NativeFile(reinterpret_cast<std::intptr_t>(file));
}

bool Folder::replace(const std::u16string& from, const std::u16string& to) const {
    if (!open_) return false;
    if (MoveFileExW(wide(childPath(from)), wide(childPath(to)),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    keepSystemError();
    return false;
}

RenameResult Folder::renameNew(const std::u16string& from, const std::u16string& to) const {
    if (!open_) return RenameResult::Failed;
    if (MoveFileExW(wide(childPath(from)), wide(childPath(to)), MOVEFILE_WRITE_THROUGH)) {
        return RenameResult::Done;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return RenameResult::Taken;
    keepSystemErrorCode(static_cast<int>(error));
    return RenameResult::Failed;
}

// Windows files always have a name; a staged file there is deleted on close
// until its commit instead.
NativeFile Folder::createAnonymous() const { return {}; }

RenameResult Folder::linkNew(const NativeFile&, const std::u16string&) const {
    return RenameResult::Failed;
}

bool Folder::linkUnique(const NativeFile&, const std::u16string&, std::u16string&) const {
    return false;
}

StatusResult Folder::lookup(const std::u16string& name, FileKind& kind) const {
    if (!open_) return StatusResult::Failed;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(childPath(name)), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return StatusResult::Missing;
        }
        keepSystemErrorCode(static_cast<int>(error));
        return StatusResult::Failed;
    }
    // A reparse point is looked at itself, never through.
    kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::Other
           : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::Folder
                                                                  : FileKind::Regular;
    return StatusResult::Ok;
}

RenameResult Folder::makeNew(const std::u16string& name) const {
    if (!open_) return RenameResult::Failed;
    if (CreateDirectoryW(wide(childPath(name)), nullptr)) return RenameResult::Done;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return RenameResult::Taken;
    keepSystemErrorCode(static_cast<int>(error));
    return RenameResult::Failed;
}

bool Folder::sync() const {
    // The move itself was written through; a folder handle cannot be flushed
    // without write access to the folder.
    return open_ && diskSync().sync(SyncStep::Folder, path_, [] { return true; });
}

bool Folder::syncFileSystem() const { return false; }

std::uint64_t Folder::device() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!open_ || !GetFileInformationByHandle(h(handle_), &info)) return 0;
    return info.dwVolumeSerialNumber;
}

bool Folder::remove(const std::u16string& name) const {
    return open_ && DeleteFileW(wide(childPath(name))) != 0;
}

}  // namespace otf
