/*
 * Counts the set bits of the affinity mask (0b1011 gives 3); a zero mask, as for threads in
 * several processor groups, leads to the all-group count.
 */
#include <windows.h>

#include <bitset>

#include "platform/cpu_count.h"

namespace otf {

unsigned usableCpuCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all > 0 ? all : 1;
}

}  // namespace otf
