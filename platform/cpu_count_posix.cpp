/*
 * Counts the CPUs in the process's affinity mask on Linux, falling back to the standard library's
 * count, where 0 (unknown) becomes 1.
 */
#include "platform/cpu_count.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace otf {

unsigned usableCpuCount() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

}  // namespace otf
