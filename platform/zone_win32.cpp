#include <windows.h>

#include "platform/wide_win32.h"
#include "platform/zone.h"

namespace otf {
namespace {

// A mark is a few short lines; anything longer is not one.
constexpr DWORD kMaxZoneBytes = 64 * 1024;

std::u16string streamOf(const std::u16string& nativePath) {
    return nativePath + u":Zone.Identifier";
}

}  // namespace

std::string systemReadZoneIdentifier(const std::u16string& nativePath) {
    const std::u16string stream = streamOf(nativePath);
    const HANDLE handle = CreateFileW(wide(stream), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::string();
    std::string text(kMaxZoneBytes, '\0');
    DWORD read = 0;
    const bool ok = ReadFile(handle, text.data(), kMaxZoneBytes, &read, nullptr) != 0;
    CloseHandle(handle);
    if (!ok || read >= kMaxZoneBytes) return std::string();
    text.resize(read);
    return text;
}

bool systemWriteZoneIdentifier(const std::u16string& nativePath, const std::string& text) {
    // A stream opened by path creates its file when there is none: the file
    // must exist already (held open meanwhile), so a folder swapped under
    // the restore can at most get a mark on a file of its own, never a new
    // file. A link in the file's place is not followed.
    const HANDLE file = CreateFileW(wide(nativePath), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::u16string stream = streamOf(nativePath);
    const HANDLE handle = CreateFileW(wide(stream), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
        written == text.size();
    return CloseHandle(handle) != 0 && ok;
}

}  // namespace otf
