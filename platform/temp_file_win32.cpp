#include "platform/temp_file.h"

#include <windows.h>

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

bool deleteFile(const std::u16string& path) { return DeleteFileW(wide(path)) != 0; }

}  // namespace otf
