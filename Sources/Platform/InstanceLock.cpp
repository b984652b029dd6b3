#include "Platform/InstanceLock.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/SystemError.hpp"
#include "Platform/Text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

std::optional<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path& lockFile, std::string_view program) {
    int descriptor = -1;
    // O_NOFOLLOW: a link planted in the lock file's place must not make the
    // program create or lock a file elsewhere.
    do {
        descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throwFileError("cannot open lock file", lockFile, errno);
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) return std::nullopt;
        throwFileError("cannot lock", lockFile, error);
    }
    // Only the holder writes, so the text is whole once written; a reader
    // that comes in between sees no process id, which it can live with.
    const std::string text = std::to_string(::getpid()) + " " + std::string(program) + "\n";
    std::optional<std::error_code> notWritten;
    if (::ftruncate(descriptor, 0) != 0) {
        notWritten = systemError(errno);
    } else if (const ssize_t written = ::pwrite(descriptor, text.data(), text.size(), 0);
               written != static_cast<ssize_t>(text.size())) {
        // A short write (a full disk) gives no error of its own.
        notWritten = systemError(written < 0 ? errno : ENOSPC);
        // No part of a number may stand for another process.
        [[maybe_unused]] const int emptied = ::ftruncate(descriptor, 0);
    }
    // The lock is what keeps a second copy out; the text only names the holder.
    return InstanceLock(descriptor, notWritten);
}

InstanceLock::Holder InstanceLock::holder(const std::filesystem::path& lockFile) {
    Holder found;
    std::string text;
    try {
        text = readWholeFile(lockFile);
    } catch (const std::filesystem::filesystem_error&) {
        return found;
    }
    const std::vector<std::string_view> words = splitDroppingEmpty(text, " \n");
    if (!words.empty()) found.processId = parseInteger<long>(words.front());
    if (words.size() > 1) found.program = std::string(words[1]);
    return found;
}

InstanceLock::~InstanceLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), holderNotWritten_(other.holderNotWritten_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        holderNotWritten_ = other.holderNotWritten_;
    }
    return *this;
}

} // namespace platform
