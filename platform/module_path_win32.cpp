#include "platform/module_path.h"

#include <windows.h>

#include "platform/wide_win32.h"

namespace otf {

std::u16string modulePath(void* instance) {
    wchar_t buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(static_cast<HMODULE>(instance), buf, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return fromWide(buf, n);
}

std::u16string invokedPath(const char*) { return modulePath(); }

bool shippedFilesAboveProgram() { return false; }

std::u16string selfExtractSuffix() { return u".exe"; }

}  // namespace otf
