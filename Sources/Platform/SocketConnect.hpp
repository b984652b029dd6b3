#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <system_error>

namespace platform {

// Connects an open, non-blocking TCP socket to `peer` with one connect call,
// at most one wait for the socket to turn writable and one look at the
// outcome (SO_ERROR). Asio's own connect looks again (poll) after the wait.
// The error is the system's (a refusal, say); operation_aborted when the
// socket was closed meanwhile.
asio::awaitable<std::error_code> connectSocket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& peer);

} // namespace platform
