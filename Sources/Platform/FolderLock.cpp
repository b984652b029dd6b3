#include "Platform/FolderLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace platform {

FolderLock::FolderLock(const std::filesystem::path& folder) {
    descriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw std::filesystem::filesystem_error("cannot open folder for locking", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    int result = 0;
    do {
        result = ::flock(descriptor_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        ::close(descriptor_);
        throw std::filesystem::filesystem_error("cannot lock folder", folder,
                                                std::error_code(error, std::generic_category()));
    }
}

FolderLock::~FolderLock() {
    // Closing the only descriptor releases the lock.
    ::close(descriptor_);
}

} // namespace platform
