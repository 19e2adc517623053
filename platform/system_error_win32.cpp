#include <windows.h>

#include <string>

#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/wide_win32.h"

namespace otf {

void keepSystemError() { keepSystemErrorCode(static_cast<int>(::GetLastError())); }

std::u16string systemErrorText(int code) {
    if (code == 0) return std::u16string();
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (length != 0 && buffer != nullptr) {
        text = fromWide(buffer, length);
        ::LocalFree(buffer);
    }
    // The system ends its words with a period and a line break.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u'.'))
        text.pop_back();
    if (text.empty()) text = u"error " + fromUtf8(std::to_string(code));
    return text;
}

}  // namespace otf
