#include <sys/resource.h>

#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/secret.h"

namespace otf {

void wipeMemory(void* data, std::size_t size) {
    if (data != nullptr && size != 0) explicit_bzero(data, size);
}

void forbidCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    // Also keeps other processes of the same user from attaching to read it.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace otf
