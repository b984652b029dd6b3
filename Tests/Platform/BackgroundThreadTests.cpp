#include "Platform/BackgroundThread.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

// Only the thread that asks becomes background work: the servers' threads,
// and the thread that started it, keep the normal policy.
TEST(BackgroundThread, MarksOnlyTheCallingThread) {
    const int before = ::sched_getscheduler(0);
    int marked = -1;
    std::thread background([&] {
        platform::markCurrentThreadAsBackground();
        marked = ::sched_getscheduler(0);
    });
    background.join();
    EXPECT_EQ(marked, SCHED_BATCH);
    EXPECT_EQ(::sched_getscheduler(0), before);

    int sibling = -1;
    std::thread later([&] { sibling = ::sched_getscheduler(0); });
    later.join();
    EXPECT_EQ(sibling, before);
}
