#include <windows.h>

#include <vector>

#include "platform/resolved_path.h"
#include "platform/wide_win32.h"

namespace otf {

std::optional<std::u16string> resolvedPath(const std::u16string& nativePath) {
    // No access asked: only the name is wanted, of a file or of a folder.
    const HANDLE handle =
        CreateFileW(wide(nativePath), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<wchar_t> name(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= name.size()) return std::nullopt;
    return fromWide(name.data(), length);
}

}  // namespace otf
