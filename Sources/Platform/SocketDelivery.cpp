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

// Where the kernel's own structure (linux/tcp.h, fixed by its ABI) puts the
// fields that follow the C library's copy, which ends at its
// tcpi_total_retrans: a C library whose copy is shorter or longer would
// shift them.
constexpr std::size_t kKernelPacingRateOffset = 104;
constexpr std::size_t kKernelBytesAcknowledgedOffset = 120;
static_assert(sizeof(tcp_info) == kKernelPacingRateOffset &&
                  offsetof(tcp_info, tcpi_total_retrans) + sizeof(tcp_info::tcpi_total_retrans) == sizeof(tcp_info),
              "the C library's tcp_info is the kernel's prefix up to tcpi_total_retrans");
static_assert(offsetof(TCPInfoWithAcknowledged, pacingRate) == kKernelPacingRateOffset,
              "the kernel's tcpi_pacing_rate follows the known prefix directly");
static_assert(offsetof(TCPInfoWithAcknowledged, bytesAcknowledged) == kKernelBytesAcknowledgedOffset,
              "tcpi_bytes_acked sits where the kernel puts it");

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
