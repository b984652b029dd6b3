#include "Platform/WorkFolder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void fail(const char* step, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(step, path, std::error_code(error, std::generic_category()));
}

int openFolder(const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

WorkFolder::WorkFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    // A sweeper may take the lock between our mkdir and our flock and remove
    // the folder, empty as it is then; the folder is made again in that case.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (::mkdir(path_.c_str(), 0700) != 0) {
            fail("cannot create work folder", path_, errno);
        }
        descriptor_ = openFolder(path_);
        if (descriptor_ < 0) {
            fail("cannot open work folder", path_, errno);
        }
        int locked = 0;
        do {
            locked = ::flock(descriptor_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat info {};
        if (locked != 0 || ::fstat(descriptor_, &info) != 0) {
            const int error = errno;
            ::close(descriptor_);
            ::rmdir(path_.c_str());
            fail("cannot lock work folder", path_, error);
        }
        if (info.st_nlink > 0) {
            return;
        }
        ::close(descriptor_);
        descriptor_ = -1;
    }
    fail("work folder removed while being made", path_, ENOENT);
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // Closing the only descriptor releases the lock.
    ::close(descriptor_);
}

bool WorkFolder::removeIfAbandoned(const std::filesystem::path& path) {
    const int descriptor = openFolder(path);
    if (descriptor < 0) {
        return false;
    }
    struct stat info {};
    bool removed = false;
    if (::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        removed = !error;
    }
    ::close(descriptor);
    return removed;
}

} // namespace platform
