#include "Platform/FolderLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <algorithm>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

[[noreturn]] void fail(const char* step, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(step, path, std::error_code(error, std::generic_category()));
}

// Waits for the exclusive lock on an open descriptor; closes it on failure.
void lockExclusively(int descriptor, const std::filesystem::path& path) {
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        fail("cannot lock", path, error);
    }
}

int openFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        fail("cannot open folder for locking", folder, errno);
    }
    return descriptor;
}

} // namespace

std::optional<FolderLock> FolderLock::lockWithin(const std::filesystem::path& folder,
                                                 std::chrono::milliseconds limit) {
    FolderLock lock;
    lock.descriptor_ = openFolder(folder);
    // flock has no timed form: try without blocking, resting a little longer
    // after each miss (a holder's turn is short; a stopped one never ends).
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    constexpr auto longestPause = std::chrono::milliseconds(10);
    while (::flock(lock.descriptor_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            fail("cannot lock", folder, error);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt; // the descriptor closes with `lock`
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, longestPause);
    }
    return lock;
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
    descriptor_ = openFolder(folder);
    lockExclusively(descriptor_, folder);
}

FolderLock::FolderLock(const std::filesystem::path& folder, std::string_view lockFileName) {
    const std::filesystem::path lockFile = folder / lockFileName;
    // O_NOFOLLOW: a link planted in the lock file's place must not make the
    // program create or lock a file elsewhere.
    do {
        descriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) {
        fail("cannot open lock file", lockFile, errno);
    }
    lockExclusively(descriptor_, lockFile);
}

FolderLock::~FolderLock() {
    // Closing the only descriptor releases the lock.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

FolderLock::FolderLock(FolderLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

} // namespace platform
