#pragma once

#include <asio/async_result.hpp>
#include <asio/detail/bind_handler.hpp>
#include <asio/detail/fenced_block.hpp>
#include <asio/detail/handler_alloc_helpers.hpp>
#include <asio/detail/handler_cont_helpers.hpp>
#include <asio/detail/handler_work.hpp>
#include <asio/detail/memory.hpp>
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#include <asio/detail/reactive_socket_service.hpp>
#include <asio/detail/socket_ops.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>

#include "Platform/SocketReactorSeam.hpp"
#include "Platform/SocketReceive.hpp"

#include <atomic>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <utility>

namespace platform {

// Several event queues (one per worker thread) may wait on one listening
// socket, each through a descriptor of its own. Registered as asio does it,
// every queue wakes for every new connection and all but one find it taken.
// This registers the listener in its own executor's event queue so that a
// new connection wakes one queue that is waiting, not all of them
// (EPOLLEXCLUSIVE; a system without it keeps waking every queue), and reports
// the listener for as long as a connection waits (level-triggered), so a
// queue takes one connection per report and never has to try until an
// accept finds nothing. `asyncAccept` relies on this registration.
std::error_code wakeOneWaiterPerConnection(asio::ip::tcp::acceptor& listener);

// Takes the listener out of its event queue, where a connection that cannot
// be taken now (a paused loop) would otherwise be reported again at every
// wait; `wakeOneWaiterPerConnection` puts it back.
void stopWaking(asio::ip::tcp::acceptor& listener);

// Waits, through the listener's event queue, until a connection can be
// taken, and takes it into `socket` (closed, on the executor its connection
// is to run on), non-blocking and close-on-exec, with the peer's address in
// `peer`. Completes with an error_code compared by `std::errc`:
// connection_aborted for one that was gone before it was taken or that
// carried a network error already, or was refused by a firewall rule (the
// listener is fine: try again); the system's error otherwise;
// operation_aborted when the listener was closed. Each accept that found
// nothing adds one to `foundNothing` when given. The listener must have been
// registered by `wakeOneWaiterPerConnection`.
template <typename Token>
auto asyncAccept(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& socket, asio::ip::tcp::endpoint& peer,
                 std::atomic<std::uint64_t>* foundNothing, Token&& token);

namespace accept_detail {

using asio::detail::reactor;
using asio::detail::reactor_op;

// Tests only: the next accept attempt on any listener fails with the system
// error `number` without reaching the system (its connection stays queued).
void failNextAcceptForTesting(int number);

// Tests only: the next `wakeOneWaiterPerConnection` finds the system without
// EPOLLEXCLUSIVE and registers the listener the way it then can.
void refuseNextExclusiveWakeForTesting();

// One accept without waiting: not_done when no connection waits;
// done_and_exhausted otherwise (a connection taken into `descriptor`, or an
// error), so that the next attempt waits for the event queue's report.
reactor_op::status acceptNow(int listener, asio::ip::tcp::endpoint& peer, int& descriptor, asio::error_code& error,
                             std::atomic<std::uint64_t>* foundNothing);

// Makes `socket` own `descriptor`, known to asio as non-blocking; closes the
// descriptor when that fails.
std::error_code adopt(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol, int descriptor);
void closeDescriptor(int descriptor);

// The listener's descriptor, mode and place in the event queue, which asio
// keeps to its own operations.
using AcceptorImplementation = asio::detail::reactive_socket_service<asio::ip::tcp>::implementation_type;
AcceptorImplementation& implementationOf(asio::ip::tcp::acceptor& listener);
const asio::any_io_executor& ioExecutorOf(asio::ip::tcp::acceptor& listener);
reactor& reactorOf(asio::ip::tcp::acceptor& listener);

template <typename Handler, typename IoExecutor> class AcceptOp : public reactor_op {
public:
    ASIO_DEFINE_HANDLER_PTR(AcceptOp);

    AcceptOp(int listener, asio::ip::tcp::socket& socket, asio::ip::tcp::endpoint& peer,
             std::atomic<std::uint64_t>* foundNothing, Handler& handler, const IoExecutor& ioExecutor)
        : reactor_op(asio::error_code(), &AcceptOp::perform, &AcceptOp::complete), listener_(listener),
          socket_(socket), peer_(peer), foundNothing_(foundNothing), handler_(std::move(handler)),
          work_(handler_, ioExecutor) {}

    static status perform(reactor_op* base) {
        auto* op = static_cast<AcceptOp*>(base);
        return acceptNow(op->listener_, op->peer_, op->descriptor_, op->ec_, op->foundNothing_);
    }

    static void complete(void* owner, asio::detail::operation* base, const asio::error_code&, std::size_t) {
        auto* op = static_cast<AcceptOp*>(base);
        ptr p = {asio::detail::addressof(op->handler_), op, op};
        // Adopted here, on the listener's side, and not in `perform`, which
        // runs inside the event queue's own loop.
        const int descriptor = std::exchange(op->descriptor_, -1);
        if (descriptor >= 0) {
            if (owner) {
                op->ec_ = adopt(op->socket_, op->peer_.protocol(), descriptor);
            } else {
                closeDescriptor(descriptor);
            }
        }
        asio::detail::handler_work<Handler, IoExecutor> work(std::move(op->work_));
        asio::detail::binder1<Handler, asio::error_code> bound(op->handler_, op->ec_);
        receive_detail::finishOperation(owner, p, work, bound);
    }

private:
    int listener_;
    asio::ip::tcp::socket& socket_;
    asio::ip::tcp::endpoint& peer_;
    std::atomic<std::uint64_t>* foundNothing_;
    int descriptor_ = -1;
    Handler handler_;
    asio::detail::handler_work<Handler, IoExecutor> work_;
};

template <typename Handler>
void startAccept(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& socket, asio::ip::tcp::endpoint& peer,
                 std::atomic<std::uint64_t>* foundNothing, Handler& handler) {
    AcceptorImplementation& implementation = implementationOf(listener);
    const asio::any_io_executor& ioExecutor = ioExecutorOf(listener);
    reactor& queue = reactorOf(listener);
    const bool continuation = asio_handler_cont_helpers::is_continuation(handler);

    using Op = AcceptOp<Handler, asio::any_io_executor>;
    typename Op::ptr p = {asio::detail::addressof(handler), Op::ptr::allocate(handler), 0};
    p.p = new (p.v) Op(implementation.socket_, socket, peer, foundNothing, handler, ioExecutor);
    // A listener asio cannot make non-blocking completes at once with the
    // reason, as asio's own accept does.
    if (!(implementation.state_ & asio::detail::socket_ops::non_blocking) &&
        !asio::detail::socket_ops::set_internal_non_blocking(implementation.socket_, implementation.state_, true,
                                                              p.p->ec_)) {
        queue.post_immediate_completion(p.p, continuation);
    } else {
        // Speculative: right after a report that found no waiting accept the
        // connection is taken at once; after a taken one the next accept
        // waits for the queue's next report instead of finding nothing.
        queue.start_op(reactor::read_op, implementation.socket_, implementation.reactor_data_, p.p, continuation,
                       true);
    }
    p.v = p.p = 0;
}

} // namespace accept_detail

template <typename Token>
auto asyncAccept(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& socket, asio::ip::tcp::endpoint& peer,
                 std::atomic<std::uint64_t>* foundNothing, Token&& token) {
    return asio::async_initiate<Token, void(asio::error_code)>(
        [&listener, &socket, &peer, foundNothing](auto handler) {
            accept_detail::startAccept(listener, socket, peer, foundNothing, handler);
        },
        token);
}

} // namespace platform
