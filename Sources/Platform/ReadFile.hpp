#pragma once

#include "Platform/ReadableFile.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/types.h>

namespace platform {

// The whole content of a file. Throws std::filesystem::filesystem_error (with
// the system's error code) when the file cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& path);

// What a bounded read of a stored file found.
struct StoredFileContent {
    enum class Status {
        read,           // `bytes` holds the whole file
        missing,        // nothing at the path
        notRegularFile, // a folder, a FIFO, a device or a socket
        tooLarge,       // over the bound
        unreadable,     // the system refused to open or read it
    };
    Status status = Status::missing;
    std::string bytes;
    // Why the file gave nothing, in English ("not a regular file",
    // "larger than 1048576 bytes", the system's text); empty when read or missing.
    std::string problem;
    // The same as a system error code (ENOENT, EISDIR, EINVAL, EFBIG or the
    // system's own), for callers that report failures as filesystem_error.
    std::error_code error;
    // The file's owner and permission bits, when it was opened.
    uid_t owner = 0;
    mode_t mode = 0;

    bool isRead() const { return status == Status::read; }
    // Owned by the user this process runs as, and writable by no one else.
    bool isPrivateToThisUser() const;
};

// Whether a stored file's path may end in a symbolic link.
enum class FinalLink { follow, refuse };

// Reads a file that the program keeps (settings, caches, account data) with
// a bound: it is opened without blocking and without becoming the controlling
// terminal, it must be a regular file as opened (a FIFO or /dev/zero in its
// place gives notRegularFile at once), and a file over `maxBytes`, also one
// that grows past it while being read, gives tooLarge. With FinalLink::refuse
// a symbolic link in the file's place gives unreadable. Never throws for the
// file's sake.
StoredFileContent readStoredFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                 FinalLink finalLink = FinalLink::follow);

} // namespace platform
