#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <functional>
#include <system_error>

namespace platform {

// Connects an open, non-blocking TCP socket to `peer` with one connect call,
// a look that does not wait (a loopback connect has mostly finished when the
// call returns), at most one wait for the socket to turn writable and one
// look at the outcome (SO_ERROR). Asio's own connect looks again (poll)
// after the wait.
// The error is the system's (a refusal, say); operation_aborted when the
// socket was closed meanwhile. `beforeWaiting`, when given, is called only
// when the connect has to wait: a deadline for the wait need not be set for
// a connect that finished at once.
asio::awaitable<std::error_code> connectSocket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& peer,
                                               const std::function<void()>& beforeWaiting = {});

// Sockets made non-blocking and close-on-exec by the call that creates them,
// and known to asio as such: no later call sets the mode, and their closing
// takes them out of the event queue without a call of its own (no other
// descriptor shares them).

// Opens `socket` (closed) for `protocol`.
std::error_code openNonBlocking(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol);

// Takes one connection waiting on `listener` into `socket` (closed, on the
// executor its connection is to run on) and its address into `peer`.
// Errors are the system's, compared by `std::errc`: operation_would_block
// when none waits; connection_aborted for one that was gone before it was
// taken, that carried a network error already or that a firewall rule
// refused (the listener is fine).
std::error_code acceptNonBlocking(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& socket,
                                  asio::ip::tcp::endpoint& peer);

} // namespace platform
