#pragma once

#include <asio/error_code.hpp>

#include <system_error>

namespace platform {

namespace shared_socket_detail {
std::error_code duplicate(int descriptor, int& copy);
void close(int descriptor);
} // namespace shared_socket_detail

// Opens `into` (closed, on the executor that is to wait on it) as another
// descriptor, close-on-exec, of the socket `from` holds: several threads then
// wait on and take from the one socket, each through a descriptor (and an
// event registration) of its own. Unlike sockets that share a port
// (SO_REUSEPORT), a socket shared this way leaves no room for another program
// to join its port. Works for asio's sockets and acceptors alike.
template <typename Socket> std::error_code shareSocket(Socket& from, Socket& into) {
    asio::error_code error;
    const auto local = from.local_endpoint(error);
    if (error) return error;
    int copy = -1;
    if (const std::error_code failed = shared_socket_detail::duplicate(from.native_handle(), copy)) return failed;
    into.assign(local.protocol(), copy, error);
    if (error) shared_socket_detail::close(copy);
    return error;
}

} // namespace platform
