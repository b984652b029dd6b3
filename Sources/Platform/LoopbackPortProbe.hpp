#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Whether a TCP port on 127.0.0.1 accepts connections within `timeoutMs`
// milliseconds: a non-blocking IPv4 connect raced against poll. A refused
// connection answers false at once, without waiting for the time-out.
bool isLoopbackPortOpen(std::uint16_t port, int timeoutMs);

// A port the system hands out for 127.0.0.1 right now: an IPv4 stream socket
// bound to port 0, its port read back, the socket closed again. Nothing when
// any step fails or the port reads 0. Another program may take the port before
// the caller binds it.
std::optional<std::uint16_t> allocateEphemeralLoopbackPort();

} // namespace platform
