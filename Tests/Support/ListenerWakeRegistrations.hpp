#pragma once

#include <cstdint>
#include <vector>

namespace zentotest {

// The event flags with which this process's epoll sets watch the listening
// TCP sockets on `port` (either family), one entry per registration, as the
// kernel shows them in /proc/self/fdinfo of each epoll descriptor.
std::vector<std::uint32_t> listenerWakeRegistrations(std::uint16_t port);

// The same, once every descriptor of this process listening on `port` has
// one registration and asio's own ones (edge-triggered, made as a socket
// opens) have all been replaced; as they are after five seconds otherwise.
std::vector<std::uint32_t> settledListenerWakeRegistrations(std::uint16_t port);

} // namespace zentotest
