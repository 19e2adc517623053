#include <windows.h>

#include <random>
#include <utility>

#include "platform/native_file.h"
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

// A folder, and not a junction or link to one.
bool isPlainFolder(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

NativeFile NativeFile::openRegular(const std::u16string& nativePath) {
    const HANDLE file =
        CreateFileW(wide(nativePath), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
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
    if (!ReadFile(h(handle_), data, want, &n, nullptr)) return -1;
    return n;
}

bool NativeFile::writeAll(const void* data, std::int64_t size) {
    if (!isOpen()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
        if (!WriteFile(h(handle_), p, want, &n, nullptr) || n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

bool NativeFile::setModifiedTime(std::int64_t seconds) {
    if (!isOpen()) return false;
    const FILETIME time = toFileTime(seconds);
    return SetFileTime(h(handle_), nullptr, nullptr, &time) != 0;
}

bool NativeFile::setMode(std::uint32_t) { return isOpen(); }

bool NativeFile::close() {
    if (!isOpen()) return true;
    return CloseHandle(h(std::exchange(handle_, kNone))) != 0;
}

Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)), open_(std::exchange(other.open_, false)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        path_ = std::move(other.path_);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

Folder Folder::open(const std::u16string& nativePath) {
    Folder folder;
    const std::u16string path = nativePath.empty() ? u"." : nativePath;
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return folder;
    }
    folder.path_ = nativePath;
    folder.open_ = true;
    return folder;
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
    if (create && GetFileAttributesW(wide(path)) == INVALID_FILE_ATTRIBUTES) {
        CreateDirectoryW(wide(path), nullptr);
    }
    if (!isPlainFolder(path)) return child;
    child.path_ = path;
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
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return {};
}

bool Folder::modeOf(const std::u16string&, std::uint32_t&) const { return false; }

bool Folder::replace(const std::u16string& from, const std::u16string& to) const {
    return open_ && MoveFileExW(wide(childPath(from)), wide(childPath(to)),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Folder::remove(const std::u16string& name) const {
    return open_ && DeleteFileW(wide(childPath(name))) != 0;
}

}  // namespace otf
