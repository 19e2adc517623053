// How many processors this process may run on.
#pragma once

namespace otf {

// The processors the process's affinity allows (taskset, a container's
// cpuset, Windows' affinity mask), at least 1: the machine may have more
// that it is not given.
unsigned usableCpuCount();

}  // namespace otf
