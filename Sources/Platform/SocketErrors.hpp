#pragma once

#include <system_error>

namespace platform {

// Whether a socket call failed for want of descriptors or kernel memory
// (EMFILE, ENFILE, ENOBUFS, ENOMEM): a failure that passes once some are
// freed, so a listener waits and tries again rather than closing. Told by
// the system's number, whichever category carries it (the system's, the
// generic one or asio's, which maps only some numbers to `std::errc`).
bool isResourceShortage(const std::error_code& error);

// Whether an accept failed because of the listening socket itself (EBADF,
// EINVAL, ENOTSOCK, EOPNOTSUPP: closed, not listening, not a socket, or one
// that takes no connections), so that accepting again can only fail again.
// Every other failure of an accept concerns one connection or passes.
bool isBrokenListener(const std::error_code& error);

// Whether a socket call failed because the system has no IPv6 (no IPv6
// stack, or no ::1 address): a listener on ::1 is then left out. Any other
// failure, a port another program holds on ::1 among them, is a failure.
bool isIPv6Unavailable(const std::error_code& error);

} // namespace platform
