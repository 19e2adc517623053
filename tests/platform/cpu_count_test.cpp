#include <sched.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cpu_count.h"

namespace {

// The count is the affinity's, not the machine's: under `taskset -c 0` the
// writer must not start a thread per processor of the machine.
TEST(CpuCount, FollowsTheAffinity) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
    }
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(otf::usableCpuCount(), allowed.size());

    for (std::size_t take : {std::size_t{1}, std::size_t{2}}) {
        if (take > allowed.size()) continue;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (std::size_t i = 0; i < take; ++i) CPU_SET(allowed[i], &fewer);
        ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
        EXPECT_EQ(otf::usableCpuCount(), take);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
