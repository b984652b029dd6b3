#include "Platform/FolderLock.hpp"

#include "Platform/SystemError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Waits for the exclusive lock on an open descriptor; closes it on failure.
void lockExclusively(int descriptor, const std::filesystem::path& path) {
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        throwFileError("cannot lock", path, error);
    }
}

int openFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        throwFileError("cannot open folder for locking", folder, errno);
    }
    return descriptor;
}

} // namespace

std::optional<FolderLock> FolderLock::lockWithin(const std::filesystem::path& folder,
                                                 std::chrono::milliseconds limit) {
    FolderLock lock;
    lock.descriptor_ = openFolder(folder);
    if (::flock(lock.descriptor_, LOCK_EX | LOCK_NB) == 0) {
        return lock;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
        throwFileError("cannot lock", folder, errno);
    }
    // flock has no timed form, and a waiter that only retries without
    // blocking loses every race to a holder that takes the lock again at once.
    // So a thread of its own waits in the kernel's queue; when the limit
    // passes first, that thread lets the lock go as soon as it gets it. A
    // holder stopped for good would strand one such thread per call: past a
    // few stranded ones, callers are answered at once.
    constexpr int mostStrandedWaiters = 4;
    static std::atomic<int> strandedWaiters{0};
    if (strandedWaiters.load() >= mostStrandedWaiters) {
        return std::nullopt;
    }
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool abandoned = false;
        int error = 0;
    };
    auto wait = std::make_shared<Wait>();
    const int descriptor = lock.descriptor_;
    std::thread waiter;
    try {
        waiter = std::thread([wait, descriptor] {
            int result = 0;
            do {
                result = ::flock(descriptor, LOCK_EX);
            } while (result != 0 && errno == EINTR);
            const int error = result == 0 ? 0 : errno;
            std::lock_guard guard(wait->mutex);
            wait->done = true;
            wait->error = error;
            if (wait->abandoned) {
                ::close(descriptor);
                strandedWaiters.fetch_sub(1);
                return;
            }
            wait->changed.notify_all();
        });
    } catch (const std::system_error& error) {
        // No thread to wait in (too many threads, no memory for its stack):
        // `lock` still holds the descriptor and closes it on the way out.
        throwFileError("cannot wait for the lock", folder, error.code().value());
    }
    lock.descriptor_ = -1; // the waiter's from here on
    waiter.detach();

    std::unique_lock guard(wait->mutex);
    if (!wait->changed.wait_for(guard, limit, [&] { return wait->done; })) {
        wait->abandoned = true;
        strandedWaiters.fetch_add(1);
        return std::nullopt;
    }
    if (wait->error != 0) {
        ::close(descriptor);
        throwFileError("cannot lock", folder, wait->error);
    }
    lock.descriptor_ = descriptor;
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
        throwFileError("cannot open lock file", lockFile, errno);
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
