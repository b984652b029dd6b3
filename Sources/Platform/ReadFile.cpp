/*
 * Loads files into memory in two ways: readWholeFile reads to the end without a bound and lets
 * ReadableFile's exceptions out, while readStoredFile turns system failures into a status. The
 * latter opens once, then checks type and size and reads through that one descriptor, so a path
 * replaced meanwhile cannot change what was checked.
 */
#include "Platform/ReadFile.hpp"

#include "Platform/SystemError.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string readWholeFile(const std::filesystem::path& path) {
    ReadableFile file(path);
    std::string content;
    std::array<char, 65536> buffer;
    // readSome gives 0 at end of file, which ends the loop.
    while (std::size_t got = file.readSome(buffer.data(), buffer.size())) {
        content.append(buffer.data(), got);
    }
    return content;
}

// The effective user id counts; mode 0644 passes, 0664 and 0646 do not.
bool StoredFileContent::isPrivateToThisUser() const {
    return owner == ::geteuid() && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

StoredFileContent readStoredFile(const std::filesystem::path& path, std::uint64_t maxBytes, FinalLink finalLink) {
    using Status = StoredFileContent::Status;
    auto failure = [](Status status, int error, std::string problem) {
        return StoredFileContent{status, {}, std::move(problem), systemError(error)};
    };
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                              (finalLink == FinalLink::refuse ? O_NOFOLLOW : 0));
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // Saved at once, as later calls may overwrite errno.
        const int error = errno;
        // A path through something that is no folder leads to nothing as well.
        const bool missing = error == ENOENT || error == ENOTDIR;
        return failure(missing ? Status::missing : Status::unreadable, error,
                       missing ? std::string() : std::strerror(error));
    }
    // Owns the descriptor from here on, so each return below closes it.
    ReadableFile file(descriptor);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        const int error = errno;
        return failure(Status::unreadable, error, std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        return failure(Status::notRegularFile, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "not a regular file");
    }
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return failure(Status::tooLarge, EFBIG, tooLarge);
    StoredFileContent content{Status::read, {}, {}, {}, info.st_uid, static_cast<mode_t>(info.st_mode & 07777)};
    try {
        // One byte past the bound tells a file that grew meanwhile.
        content.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t total = file.readFully(content.bytes.data(), content.bytes.size());
        // A full buffer may mean more to come: a file that reports size 0 starts with 1 byte of
        // room, then gets 4098, and so on up to maxBytes + 1. A buffer left partly empty means the
        // end was reached.
        while (total == content.bytes.size() && total <= maxBytes) {
            content.bytes.resize(std::min<std::uint64_t>(total * 2 + 4096, maxBytes + 1));
            total += file.readFully(content.bytes.data() + total, content.bytes.size() - total);
        }
        if (total > maxBytes) return failure(Status::tooLarge, EFBIG, tooLarge);
        content.bytes.resize(total);
    } catch (const std::filesystem::filesystem_error& error) {
        // The adopted descriptor has no path for the exception's text to name, so only the
        // system's code and message are kept.
        return failure(Status::unreadable, error.code().value(), error.code().message());
    }
    return content;
}

} // namespace platform
