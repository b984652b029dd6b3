#include "Platform/InstanceLock.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

// The holder writes who it is; a second taker gets no lock and can read that,
// and once the holder lets go the lock is free again.
TEST(InstanceLock, HolderIsNamedInTheFileAndTheLockFreesWithIt) {
    zentotest::TempDir folder;
    const auto file = folder / "instance.lock";
    EXPECT_EQ(platform::InstanceLock::holder(file).processId, std::nullopt);
    {
        auto first = platform::InstanceLock::tryAcquire(file, "zentoquarn-host");
        ASSERT_TRUE(first);
        EXPECT_FALSE(platform::InstanceLock::tryAcquire(file, "zentoquarn-desktop"));
        const auto holder = platform::InstanceLock::holder(file);
        EXPECT_EQ(holder.processId, static_cast<long>(::getpid()));
        EXPECT_EQ(holder.program, "zentoquarn-host");
    }
    // A longer text of an earlier holder leaves nothing behind.
    zentotest::writeFile(file, "123456789 some-much-longer-program-name\n");
    auto again = platform::InstanceLock::tryAcquire(file, "x");
    ASSERT_TRUE(again);
    EXPECT_EQ(zentotest::readFile(file), std::to_string(::getpid()) + " x\n");
}

// A holder that cannot write who it is (a full disk; here a file size limit
// of nothing) still holds the lock, says why, and leaves no part of a number
// that could name another process.
TEST(InstanceLock, HoldsEvenWhenTheHolderCannotBeWritten) {
    zentotest::TempDir folder;
    const auto file = folder / "instance.lock";
    zentotest::writeFile(file, "4");
    std::optional<platform::InstanceLock> lock;
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit nothing = saved;
        nothing.rlim_cur = 0;
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &nothing), 0);
        lock = platform::InstanceLock::tryAcquire(file, "zentoquarn-host");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->holderNotWritten());
    EXPECT_EQ(*lock->holderNotWritten(), std::errc::file_too_large);
    EXPECT_EQ(zentotest::readFile(file), "");
    EXPECT_EQ(platform::InstanceLock::holder(file).processId, std::nullopt);
    EXPECT_FALSE(platform::InstanceLock::tryAcquire(file, "zentoquarn-desktop"));

    lock.reset();
    auto written = platform::InstanceLock::tryAcquire(file, "zentoquarn-host");
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->holderNotWritten());
}
