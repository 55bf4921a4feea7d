// The worker count tvcscan picks when --threads is not given.
#include <gtest/gtest.h>

#include <sched.h>

#include "scan/position_scan.h"

namespace {

int affinity_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Small models take one worker per processor the process may use; a model
// whose inverse Hessian alone exceeds half of any machine's memory still gets
// one worker.
TEST(DefaultThreadCount, ProcessorsUnlessTheHessiansWouldNotFit)
{
    struct Case {
        long parameters;
        int expected;
    };
    const Case cases[] = {{1, affinity_count()}, {3000, affinity_count()}, {2000000000L, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.parameters));
        EXPECT_EQ(default_thread_count(c.parameters), c.expected);
    }
}

}  // namespace
