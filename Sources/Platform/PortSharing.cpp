#include "Platform/PortSharing.hpp"

#include <linux/filter.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace platform {

std::error_code allowPortSharing(int descriptor) {
    const int on = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
        return {errno, std::system_category()};
    }
    return {};
}

std::error_code keepPortGroupToFirst(int descriptor, unsigned count) {
    if (count == 0) return std::make_error_code(std::errc::invalid_argument);
    // The program's result is the index of the member that takes the
    // connection: the connection's hash modulo our own number of sockets.
    // A classic program needs no privilege, unlike an eBPF socket map.
    std::array<sock_filter, 3> program{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_RXHASH)),
        BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, count),
        BPF_STMT(BPF_RET | BPF_A, 0),
    }};
    const sock_fprog attached{static_cast<unsigned short>(program.size()), program.data()};
    if (::setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &attached, sizeof attached) != 0) {
        return {errno, std::system_category()};
    }
    return {};
}

} // namespace platform
