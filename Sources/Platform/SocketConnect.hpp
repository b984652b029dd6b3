#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <system_error>

namespace platform {

// Connects an open, non-blocking TCP socket to `peer` with one connect call,
// at most one wait for the socket to turn writable and one look at the
// outcome (poll, and SO_ERROR only when that shows an error). Asio's own
// connect looks twice after the wait. The error is the system's (a refusal,
// say); operation_aborted when the socket was closed meanwhile.
//
// `inputMayHaveArrived`, when given, is set when bytes or the peer's end may
// have come before the connection was reported ready: the wait for it may
// have taken their readiness event, so a later wait for input could miss it.
// It stays false when the connect completed at once or the look after the
// wait found nothing to read.
asio::awaitable<std::error_code> connectSocket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& peer,
                                               bool* inputMayHaveArrived = nullptr);

} // namespace platform
