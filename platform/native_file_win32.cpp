#include <windows.h>
#include <winternl.h>

#include <cstring>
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

// The child `name` of the folder `parent`, opened relative to the folder's
// handle, never by a path looked up again, and a reparse point opened
// itself rather than followed. The system's code for a failure.
DWORD openChild(HANDLE parent, const std::u16string& name, ACCESS_MASK access, ULONG share,
                ULONG disposition, ULONG options, HANDLE& out) {
    out = INVALID_HANDLE_VALUE;
    if (name.empty() || name.size() > 32767) return ERROR_INVALID_NAME;
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(wide(name));
    text.Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) return RtlNtStatusToDosError(status);
    out = handle;
    return ERROR_SUCCESS;
}

bool isTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The attributes of what `handle` opened; false when they cannot be read.
bool attributesOf(HANDLE handle, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    attributes = info.dwFileAttributes;
    return true;
}

// Gives the open `file` the name `name` in `folder`, through both handles
// (the system's own call: the Win32 one takes the name for a path).
DWORD renameByHandle(HANDLE file, HANDLE folder, const std::u16string& name, bool replace) {
    const std::size_t bytes = name.size() * sizeof(char16_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                                                 FileRenameInformation);
    return status < 0 ? RtlNtStatusToDosError(status) : ERROR_SUCCESS;
}

// Whether the open `file` goes when its last handle closes.
bool setDeleteOnClose(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof(info)) != 0;
}

// A new file `name` in `folder`, created exclusively; the system's code.
DWORD createChild(HANDLE folder, const std::u16string& name, HANDLE& file) {
    return openChild(folder, name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                     FILE_NON_DIRECTORY_FILE, file);
}

// The child `from` renamed to `to` through its own handle; a link at `to` is
// replaced, never followed.
DWORD renameChild(HANDLE folder, const std::u16string& from, const std::u16string& to,
                  bool replace) {
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = openChild(folder, from, GENERIC_WRITE | DELETE, FILE_SHARE_READ, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE, file);
    if (error != ERROR_SUCCESS) return error;
    error = renameByHandle(file, folder, to, replace);
    // The moved file's data and its new entry on the disk, as a move written
    // through would have it.
    if (error == ERROR_SUCCESS) FlushFileBuffers(file);
    CloseHandle(file);
    return error;
}

RenameResult keepAs(HANDLE file, HANDLE folder, const std::u16string& name, bool replace) {
    if (!setDeleteOnClose(file, false)) {
        keepSystemError();
        return RenameResult::Failed;
    }
    const DWORD error = renameByHandle(file, folder, name, replace);
    if (error == ERROR_SUCCESS) return RenameResult::Done;
    setDeleteOnClose(file, true);
    if (!replace && isTaken(error)) return RenameResult::Taken;
    keepSystemErrorCode(static_cast<int>(error));
    return RenameResult::Failed;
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
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error =
        openChild(h(handle_), name, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, create ? FILE_OPEN_IF : FILE_OPEN,
                  FILE_DIRECTORY_FILE, handle);
    if (error != ERROR_SUCCESS) {
        keepSystemErrorCode(static_cast<int>(error));
        return child;
    }
    // Checked on what was opened: a junction put in place after any earlier
    // look is refused here.
    DWORD attributes = 0;
    if (!attributesOf(handle, attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        keepSystemErrorCode(ERROR_CANT_ACCESS_FILE);
        return child;
    }
    child.path_ = childPath(name);
    child.handle_ = reinterpret_cast<std::intptr_t>(handle);
    child.open_ = true;
    return child;
}

NativeFile Folder::createUnique(const std::u16string& prefix, std::u16string& name) const {
    if (!open_) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::u16string candidate = prefix + uniqueSuffix() + u".tmp";
        HANDLE file = INVALID_HANDLE_VALUE;
        const DWORD error = createChild(h(handle_), candidate, file);
        if (error == ERROR_SUCCESS) {
            name = candidate;
            return NativeFile(reinterpret_cast<std::intptr_t>(file));
        }
        if (!isTaken(error)) {
            keepSystemErrorCode(static_cast<int>(error));
            break;
        }
    }
    return {};
}

bool Folder::modeOf(const std::u16string&, std::uint32_t&) const { return false; }

NativeFile Folder::openExisting(const std::u16string& name) const {
    if (!open_) return {};
    HANDLE file = INVALID_HANDLE_VALUE;
    const DWORD error = openChild(h(handle_), name, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
    if (error != ERROR_SUCCESS) {
        keepSystemErrorCode(static_cast<int>(error));
        return {};
    }
    DWORD attributes = 0;
    if (GetFileType(file) != FILE_TYPE_DISK || !attributesOf(file, attributes) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(file);
        return {};
    }
    return NativeFile(reinterpret_cast<std::intptr_t>(file));
}

bool Folder::replace(const std::u16string& from, const std::u16string& to) const {
    if (!open_) return false;
    const DWORD error = renameChild(h(handle_), from, to, true);
    if (error == ERROR_SUCCESS) return true;
    keepSystemErrorCode(static_cast<int>(error));
    return false;
}

RenameResult Folder::renameNew(const std::u16string& from, const std::u16string& to) const {
    if (!open_) return RenameResult::Failed;
    const DWORD error = renameChild(h(handle_), from, to, false);
    if (error == ERROR_SUCCESS) return RenameResult::Done;
    if (isTaken(error)) return RenameResult::Taken;
    keepSystemErrorCode(static_cast<int>(error));
    return RenameResult::Failed;
}

// Windows files always have a name: this one is deleted when its handle
// closes, however the process ends, until `linkNew` or `linkOver` keeps it.
NativeFile Folder::createAnonymous() const {
    if (!open_) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        HANDLE file = INVALID_HANDLE_VALUE;
        const DWORD error = createChild(h(handle_), u"~vx" + uniqueSuffix() + u".tmp", file);
        if (error == ERROR_SUCCESS) {
            if (setDeleteOnClose(file, true))
                return NativeFile(reinterpret_cast<std::intptr_t>(file));
            keepSystemError();
            CloseHandle(file);
            return {};
        }
        if (!isTaken(error)) {
            keepSystemErrorCode(static_cast<int>(error));
            break;
        }
    }
    return {};
}

RenameResult Folder::linkNew(const NativeFile& file, const std::u16string& name) const {
    if (!open_ || !file.isOpen()) return RenameResult::Failed;
    return keepAs(h(file.handle_), h(handle_), name, false);
}

bool Folder::linkOver(const NativeFile& file, const std::u16string& name,
                      std::u16string& tempName) const {
    tempName.clear();
    return open_ && file.isOpen() &&
           keepAs(h(file.handle_), h(handle_), name, true) == RenameResult::Done;
}

StatusResult Folder::lookup(const std::u16string& name, FileKind& kind) const {
    if (!open_) return StatusResult::Failed;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error =
        openChild(h(handle_), name, FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, handle);
    if (isMissing(error)) return StatusResult::Missing;
    if (error != ERROR_SUCCESS) {
        keepSystemErrorCode(static_cast<int>(error));
        return StatusResult::Failed;
    }
    DWORD attributes = 0;
    const bool read = attributesOf(handle, attributes);
    if (!read) keepSystemError();
    CloseHandle(handle);
    if (!read) return StatusResult::Failed;
    // A reparse point is looked at itself, never through.
    kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::Other
           : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::Folder
                                                       : FileKind::Regular;
    return StatusResult::Ok;
}

RenameResult Folder::makeNew(const std::u16string& name) const {
    if (!open_) return RenameResult::Failed;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error = openChild(h(handle_), name, FILE_LIST_DIRECTORY, FILE_SHARE_READ,
                                  FILE_CREATE, FILE_DIRECTORY_FILE, handle);
    if (error == ERROR_SUCCESS) {
        CloseHandle(handle);
        return RenameResult::Done;
    }
    if (isTaken(error)) return RenameResult::Taken;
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
    if (!open_) return false;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (openChild(h(handle_), name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE,
                  file) != ERROR_SUCCESS) {
        return false;
    }
    return CloseHandle(file) != 0;
}

}  // namespace otf
