#include "Platform/FolderLock.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <pthread.h>

namespace {

using namespace std::chrono_literals;

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// While it lives, no new thread of this process can start: the default stack
// asked for is larger than any address space.
class NoNewThreads {
public:
    NoNewThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, SIZE_MAX / 4 & ~std::size_t(0xFFFF));
        applied_ = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    bool applied() const { return applied_; }

private:
    pthread_attr_t saved_{};
    bool applied_ = false;
};

} // namespace

TEST(FolderLockTests, AWaitThatCannotStartItsThreadReportsItAndLeavesNoDescriptorOpen) {
    zentotest::TempDir folder;
    // Another holder: a lock of its own on the folder, as another process's.
    platform::FolderLock held(folder.path());
    const std::size_t before = openDescriptors();
    {
        NoNewThreads noThreads;
        ASSERT_TRUE(noThreads.applied());
        EXPECT_THROW(platform::FolderLock::lockWithin(folder.path(), 100ms),
                     std::filesystem::filesystem_error);
    }
    EXPECT_EQ(openDescriptors(), before);
}
