#pragma once

#include <system_error>

namespace platform {

// Lets the socket bind a port that other sockets of this user already hold
// with the same option (SO_REUSEPORT): the kernel then spreads new
// connections, or datagrams, over all of them. Set before binding.
std::error_code allowPortSharing(int descriptor);

// Keeps the port group of `descriptor` (a listening socket that allows port
// sharing) to its first `count` members: the kernel spreads new connections
// over those alone, by the connection's hash, so a socket of another program
// that joins the port later (any program of this user may) is never handed
// a connection. The members are numbered in the order they began to listen;
// call once all of ours listen.
std::error_code keepPortGroupToFirst(int descriptor, unsigned count);

} // namespace platform
