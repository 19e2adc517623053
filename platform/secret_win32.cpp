#include <windows.h>

#include "platform/secret.h"

namespace otf {

void wipeMemory(void* data, std::size_t size) {
    if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

// Windows writes no core file of its own; crash reports are the user's choice.
void forbidCoreDumps() {}

}  // namespace otf
