#include "Platform/InstanceLock.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/SystemError.hpp"
#include "Platform/Text.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Every lock of the system, one a line, with the process and the file's inode.
constexpr const char* kLockTable = "/proc/locks";

} // namespace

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

std::optional<InstanceLock::Holder> InstanceLock::runningHolder(const std::filesystem::path& lockFile) {
    struct stat file {};
    if (::stat(lockFile.c_str(), &file) != 0) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131090 0 EOF"; a line of a
    // process waiting for the lock carries "->" after its number.
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    std::string table;
    try {
        table = readWholeFile(kLockTable);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    for (std::string_view line : splitLines(table)) {
        const std::vector<std::string_view> words = splitDroppingEmpty(line, " ");
        if (words.size() < 6 || words[1] != "FLOCK" || words[3] != "WRITE" || words[5] != device) continue;
        const std::optional<long> processId = parseInteger<long>(words[4]);
        if (!processId || *processId <= 0) continue;
        Holder found = holder(lockFile);
        // The table knows the process; the file only what it wrote of itself.
        if (found.processId != processId) found.program.clear();
        found.processId = processId;
        return found;
    }
    return std::nullopt;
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
