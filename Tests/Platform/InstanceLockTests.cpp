#include "Platform/InstanceLock.hpp"
#include "Support/ChildWithOutput.hpp"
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

// Who runs is who holds the lock now, as the system's lock table says, with
// the program it wrote; nobody once it let go, whatever the file still says;
// and a holder that is another process is named by its own id, not by what
// the file says of an earlier one.
TEST(InstanceLock, TheRunningHolderIsWhoHoldsTheLockNow) {
    zentotest::TempDir folder;
    const auto file = folder / "instance.lock";
    EXPECT_FALSE(platform::InstanceLock::runningHolder(file)) << "no file";
    zentotest::writeFile(file, "4242 zentoquarn-host\n");
    EXPECT_FALSE(platform::InstanceLock::runningHolder(file)) << "a name, but no lock";
    {
        auto lock = platform::InstanceLock::tryAcquire(file, "zentoquarn-desktop");
        ASSERT_TRUE(lock);
        const auto holder = platform::InstanceLock::runningHolder(file);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->processId, static_cast<long>(::getpid()));
        EXPECT_EQ(holder->program, "zentoquarn-desktop");
        // Looking took nothing: the lock is still ours alone.
        EXPECT_FALSE(platform::InstanceLock::tryAcquire(file, "x"));
    }
    EXPECT_FALSE(platform::InstanceLock::runningHolder(file)) << "let go";

    auto other = zentotest::ChildWithOutput::start("flock", {"-x", file.string(), "sh", "-c", "echo locked; exec sleep 60"});
    ASSERT_TRUE(other);
    ASSERT_EQ(other->readLine(30'000), "locked");
    const auto holder = platform::InstanceLock::runningHolder(file);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->processId);
    EXPECT_NE(*holder->processId, static_cast<long>(::getpid()));
    EXPECT_EQ(::kill(static_cast<pid_t>(*holder->processId), 0), 0) << "a live process";
    EXPECT_EQ(holder->program, "");
}
