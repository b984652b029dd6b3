#pragma once

// The accept and receive operations of `SocketAccept` and `SocketReceive`
// work inside asio's epoll reactor, past its public interface. They were
// written against, and checked with, asio 1.22.1 alone. Before this number
// is raised, read the new asio's epoll_reactor and reactive socket service
// and re-verify, besides what the checks below already catch:
//
// - the `data.ptr` convention: the reactor registers each descriptor with
//   `epoll_event::data.ptr` pointing at its per-descriptor state and takes
//   every report by that pointer alone, so `wakeOneWaiterPerConnection` may
//   register a listener again with that pointer and new event flags, and the
//   reactor still sees the reports as its own (and never rewrites the flags
//   of a listener while only read operations wait on it);
// - `possible_dup`: the socket state bit that makes the reactor take a
//   descriptor out of the epoll set itself when the socket closes (needed by
//   listeners shared through duplicated descriptors), and that `adopt`
//   clears for accepted sockets, which are not shared;
// - `start_op`'s signature and behaviour: (operation type, descriptor,
//   per-descriptor data, operation, continuation, speculative), where a
//   speculative attempt runs `perform` at once and `done_and_exhausted`
//   makes the next operation wait for the reactor's next report;
// - the private members reached by name: `epoll_reactor::epoll_fd_`, the
//   acceptor's and the socket's `impl_`, and the implementation's `socket_`,
//   `state_` and `reactor_data_`;
// - how asio's own reactive operations end (`reactive_socket_recv_op`,
//   `reactive_socket_accept_op`), which `receive_detail::finishOperation`
//   and the operations' `complete` copy.

#include <asio/version.hpp>

#if !defined(ASIO_VERSION) || ASIO_VERSION != 102201
#error "Platform/SocketAccept and Platform/SocketReceive reach into asio 1.22.1's epoll reactor: re-verify them against this asio (see Platform/SocketReactorSeam.hpp), then update the version checked there"
#endif

// The socket type first: asio's reactor header is not meant to come before it.
#include <asio/ip/tcp.hpp>

#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#include <asio/detail/socket_types.hpp>

#include <type_traits>

namespace platform::reactor_seam {

using asio::detail::reactor;
using asio::detail::reactor_op;

static_assert(std::is_same_v<reactor, asio::detail::epoll_reactor>, "sockets wait through asio's epoll reactor");
static_assert(std::is_same_v<reactor::per_descriptor_data, reactor::descriptor_state*>,
              "the reactor's per-descriptor data is the pointer it registers as epoll's data.ptr");
static_assert(std::is_same_v<decltype(&reactor::start_op),
                             void (reactor::*)(int, asio::detail::socket_type, reactor::per_descriptor_data&,
                                               reactor_op*, bool, bool)>,
              "start_op takes (op type, descriptor, data, op, is_continuation, allow_speculative)");

} // namespace platform::reactor_seam
