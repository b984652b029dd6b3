#pragma once

#include <system_error>

namespace platform {

// Lets the socket bind a port that other sockets of this user already hold
// with the same option (SO_REUSEPORT): the kernel then spreads new
// datagrams over all of them. Set before binding.
std::error_code allowPortSharing(int descriptor);

} // namespace platform
