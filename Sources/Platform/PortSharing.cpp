#include "Platform/PortSharing.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

std::error_code allowPortSharing(int descriptor) {
    const int on = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
        return {errno, std::system_category()};
    }
    return {};
}

} // namespace platform
