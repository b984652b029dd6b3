#include "Platform/ProcessorCount.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <thread>

// The count follows the affinity mask of the thread that asks, as `taskset`
// or a container's CPU set leaves it, not the processors the machine has.
TEST(ProcessorCount, FollowsTheAffinityMask) {
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    EXPECT_EQ(platform::usableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&own)));

    int first = 0;
    while (!CPU_ISSET(first, &own)) ++first;
    unsigned onOneCore = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0) onOneCore = platform::usableProcessorCount();
    });
    pinned.join();
    EXPECT_EQ(onOneCore, 1u);
}
