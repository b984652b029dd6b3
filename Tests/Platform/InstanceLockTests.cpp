#include "Platform/InstanceLock.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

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
