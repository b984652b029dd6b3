#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// Who listens on a local TCP port, as far as this user can see.
struct PortListener {
    enum class Visibility {
        // A listening socket and its process were found; `commandName` holds the process's name.
        owner,
        // A listening socket exists but no readable process holds it (another user's process).
        ownerHidden,
        // The socket tables were read and nothing listens on the port.
        none,
        // The socket tables could not be read.
        unknown,
    };

    Visibility visibility = Visibility::unknown;
    std::string commandName;
};

// Looks the port up in the kernel's TCP socket tables (`net/tcp` and
// `net/tcp6`) and the open descriptors of the processes (`<pid>/fd`) below
// `procRoot`. Any local address counts, as a connection to 127.0.0.1 reaches
// listeners on the wildcard addresses too.
PortListener findPortListener(std::uint16_t port, const std::filesystem::path& procRoot = "/proc");

} // namespace platform
