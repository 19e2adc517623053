#include <cerrno>
#include <cstring>

#include "platform/system_error.h"
#include "platform/text.h"

namespace otf {

void keepSystemError() { keepSystemErrorCode(errno); }

std::u16string systemErrorText(int code) {
    if (code == 0) return std::u16string();
    // strerror is not required to be thread-safe; the GNU strerror_r and the
    // XSI one differ, and glibc's strerror keeps a per-thread buffer for
    // unknown codes only.
    return fromUtf8(std::strerror(code));
}

}  // namespace otf
