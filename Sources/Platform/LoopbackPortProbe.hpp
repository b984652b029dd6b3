#pragma once

#include <cstdint>

namespace platform {

// Whether a TCP port on 127.0.0.1 accepts connections within `timeoutMs`
// milliseconds: a non-blocking IPv4 connect raced against poll. A refused
// connection answers false at once, without waiting for the time-out.
bool isLoopbackPortOpen(std::uint16_t port, int timeoutMs);

} // namespace platform
