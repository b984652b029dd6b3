#include "Platform/SocketDelivery.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstddef>

namespace platform {

namespace {

// The kernel's tcp_info goes on past the C library's copy of it; the
// acknowledged byte count comes third after it.
struct TCPInfoWithAcknowledged {
    tcp_info known;
    std::uint64_t pacingRate;
    std::uint64_t maxPacingRate;
    std::uint64_t bytesAcknowledged;
};

} // namespace

std::optional<std::uint64_t> bytesAcknowledged(int descriptor) {
    TCPInfoWithAcknowledged info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    // An older kernel fills less of the structure.
    if (length < offsetof(TCPInfoWithAcknowledged, bytesAcknowledged) + sizeof info.bytesAcknowledged) {
        return std::nullopt;
    }
    return info.bytesAcknowledged;
}

} // namespace platform
