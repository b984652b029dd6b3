/*
 * Reads a bounded file whole or gives nothing: one descriptor is opened, checked for type, size
 * and ownership in that order, and only then read.
 */
#include "Platform/RegularFileRead.hpp"

#include "Platform/ReadableFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool RegularFileOwnership::isPrivateToThisUser() const {
    return owner == ::geteuid() && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t maximumBytes,
                                           const std::function<bool(const RegularFileOwnership&)>& accept) {
    // A failed open leaves -1 in the object; otherwise each return below closes the descriptor.
    ReadableFile file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) return std::nullopt;
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maximumBytes) return std::nullopt;
    if (accept && !accept(RegularFileOwnership{info.st_uid, static_cast<mode_t>(info.st_mode & 07777)})) {
        return std::nullopt;
    }
    try {
        // One byte more than the size checked tells a file that grew since.
        std::string content(static_cast<std::size_t>(size) + 1, '\0');
        // For a size of 10, 11 bytes are asked for: 11 read means the file grew and is refused, 8
        // read means it shrank and those 8 are returned.
        content.resize(file.readFully(content.data(), content.size()));
        if (content.size() > size) return std::nullopt;
        return content;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace platform
