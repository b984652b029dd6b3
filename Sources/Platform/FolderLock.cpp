#include "Platform/FolderLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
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

} // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) {
    descriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) {
        fail("cannot open folder for locking", folder, errno);
    }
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
