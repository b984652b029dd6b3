#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// What a reader may want to know about a file before trusting its content.
struct RegularFileOwnership {
    uid_t owner = 0;
    mode_t mode = 0; // permission bits

    // Owned by the user this process runs as, and writable by no one else.
    bool isPrivateToThisUser() const;
};

// The content of a regular file of at most `maximumBytes`, read from the
// descriptor that was checked. The open neither follows a final symbolic link
// nor waits (a FIFO without a writer, a device), and the size is taken from
// that descriptor before anything is read, so a huge or sparse file costs
// nothing. Nothing when the file is missing, unreadable, not a regular file,
// larger than the bound (also when it grows past it while being read), or
// refused by `accept`.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t maximumBytes,
                                           const std::function<bool(const RegularFileOwnership&)>& accept = {});

} // namespace platform
