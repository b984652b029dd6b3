#include "Platform/WorkFolder.hpp"

#include "Platform/SystemError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

int openRetrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int openWorkFolder(const std::filesystem::path& path) { return openRetrying(path, O_RDONLY | O_DIRECTORY); }

// Locks what `descriptor` opened; 0 when it is locked and still in place,
// ENOENT when a sweeper removed it before the lock was ours, else the error.
int lockInPlace(int descriptor) {
    int locked = 0;
    do {
        locked = ::flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat info {};
    if (locked != 0 || ::fstat(descriptor, &info) != 0) return errno;
    return info.st_nlink > 0 ? 0 : ENOENT;
}

// Whether `descriptor` opened a `type` (S_IFDIR, S_IFREG) of this user that
// no process holds locked; the lock it then takes goes with the descriptor.
bool isAbandoned(int descriptor, mode_t type) {
    struct stat info {};
    return ::fstat(descriptor, &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid() &&
           ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

// Makes `path` through `create` (which gives its open descriptor or throws)
// and locks it. A sweeper may take the lock between the two and remove what
// was made, empty as it is then; it is made again in that case. `remove`
// takes away what cannot be locked.
template <typename Create>
int createdAndLocked(const std::filesystem::path& path, const std::string& noun, int (*remove)(const char*),
                     Create create) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int descriptor = create();
        const int error = lockInPlace(descriptor);
        if (error == 0) {
            return descriptor;
        }
        ::close(descriptor);
        if (error != ENOENT) {
            remove(path.c_str());
            throwFileError("cannot lock " + noun, path, error);
        }
    }
    throwFileError(noun + " removed while being made", path, ENOENT);
}

} // namespace

WorkFolder::WorkFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    descriptor_ = createdAndLocked(path_, "work folder", ::rmdir, [this] {
        if (::mkdir(path_.c_str(), 0700) != 0) {
            throwFileError("cannot create work folder", path_, errno);
        }
        const int descriptor = openWorkFolder(path_);
        if (descriptor < 0) {
            throwFileError("cannot open work folder", path_, errno);
        }
        return descriptor;
    });
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // Closing the only descriptor releases the lock.
    ::close(descriptor_);
}

bool WorkFolder::removeIfAbandoned(const std::filesystem::path& path) {
    const int descriptor = openWorkFolder(path);
    if (descriptor < 0) {
        return false;
    }
    bool removed = false;
    if (isAbandoned(descriptor, S_IFDIR)) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        removed = !error;
    }
    ::close(descriptor);
    return removed;
}

WorkFile::WorkFile(std::filesystem::path path) : path_(std::move(path)) {
    descriptor_ = createdAndLocked(path_, "work file", ::unlink, [this] {
        const int descriptor = openRetrying(path_, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (descriptor < 0) {
            throwFileError("cannot create work file", path_, errno);
        }
        return descriptor;
    });
}

WorkFile::~WorkFile() {
    ::unlink(path_.c_str());
    ::close(descriptor_);
}

void WorkFile::truncate() {
    int result = 0;
    do {
        result = ::ftruncate(descriptor_, 0);
    } while (result != 0 && errno == EINTR);
}

bool WorkFile::removeIfAbandoned(const std::filesystem::path& path) {
    // Non-blocking: a FIFO planted under the name must not hold the sweep.
    const int descriptor = openRetrying(path, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    // Only the file that was opened and found abandoned is unlinked.
    if (isAbandoned(descriptor, S_IFREG) && ::fstat(descriptor, &opened) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        removed = ::unlink(path.c_str()) == 0;
    }
    ::close(descriptor);
    return removed;
}

} // namespace platform
