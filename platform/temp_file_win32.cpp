#include "platform/temp_file.h"

#include <windows.h>

#include <cstdint>

#include "platform/random.h"
#include "platform/wide_win32.h"

namespace otf {
namespace {

// GetTempFileNameW with unique number 0: the system picks a free name and
// creates the empty file.
std::u16string makeIn(const std::wstring& folder) {
    wchar_t name[MAX_PATH + 1] = {};
    if (GetTempFileNameW(folder.c_str(), reinterpret_cast<const wchar_t*>(kTempFilePrefix), 0,
                         name) == 0)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(name));
}

}  // namespace

std::u16string makeTempFileName() {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n > MAX_PATH) return {};
    return makeIn(folder);
}

std::u16string makeTempFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n > MAX_PATH) return {};
    // The user's own temporary folder, whose access list the new one inherits.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint8_t bytes[6];
        if (!secureRandom(bytes, sizeof bytes)) return {};
        std::u16string name = fromWide(folder) + kTempFilePrefix;
        for (const std::uint8_t b : bytes) {
            name += u"0123456789abcdef"[b >> 4];
            name += u"0123456789abcdef"[b & 15];
        }
        if (CreateDirectoryW(wide(name), nullptr)) return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

bool deleteFile(const std::u16string& path) { return DeleteFileW(wide(path)) != 0; }

bool deleteEmptyFolder(const std::u16string& path) { return RemoveDirectoryW(wide(path)) != 0; }

}  // namespace otf
