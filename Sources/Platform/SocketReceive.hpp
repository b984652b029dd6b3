#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/SocketReactorSeam.hpp"

#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/detail/bind_handler.hpp>
#include <asio/detail/fenced_block.hpp>
#include <asio/detail/handler_cont_helpers.hpp>
#include <asio/detail/handler_alloc_helpers.hpp>
#include <asio/detail/handler_work.hpp>
#include <asio/detail/memory.hpp>
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#include <asio/detail/socket_ops.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <utility>

namespace platform {

// Receives what a TCP socket holds, up to the buffer's size, waiting for it
// through the socket's event queue: the same as `async_read_some`, except
// that a receive which leaves nothing behind in the socket, not even the end
// of the stream, tells the queue the socket is drained. The next receive then
// waits for the socket to turn readable instead of first trying a read that
// comes back empty: the one empty read asio makes after every request a
// keep-alive connection answers, when the reply went out at once.
//
// Whether anything is left comes from the system with the data (TCP_INQ),
// for sockets accepted from a listener that `askForReceiveQueueHints` set up;
// on other sockets a receive works exactly as asio's own. No readiness is
// lost either way: readiness the queue learns of while no receive waits is
// remembered, and the next receive then reads at once.
template <typename Token> auto asyncReceiveSome(asio::ip::tcp::socket& socket, asio::mutable_buffer into, Token&& token);

// The same receive into bytes of its own, completing with (error, bytes): no
// buffer is held while it waits, so a connection that says nothing costs no
// memory for its receive. What comes is read into the thread's scratch
// memory (`receiveScratch`) and copied out at once, as much as came, up to
// `maxBytes` (and never more than the scratch holds).
template <typename Token> auto asyncReceiveBytes(asio::ip::tcp::socket& socket, std::size_t maxBytes, Token&& token);

// The calling thread's scratch memory for one receive that is copied out
// before anything else runs on the thread: `bytes` long, or as long as it
// is (65,536 bytes), whichever is less.
asio::mutable_buffer receiveScratch(std::size_t bytes);

// Has every connection `listener` accepts from now on report, with each
// receive, what the socket still holds. Best effort: a system without the
// option leaves receives as they were.
void askForReceiveQueueHints(asio::ip::tcp::acceptor& listener);

// Whether the peer of a connected TCP socket has reset the connection (or
// it failed otherwise), judged by the connection's state. An end of the
// peer's stream alone is a half-close: the peer may still read.
bool peerHasReset(asio::ip::tcp::socket& socket);
// Whether the peer of a connected TCP socket has ended its stream (or left
// altogether), judged by the connection's state, without reading.
bool peerHasEnded(asio::ip::tcp::socket& socket);

namespace receive_detail {

using asio::detail::reactor;
using asio::detail::reactor_op;

// The socket's descriptor, mode and place in the event queue, which asio
// keeps to its own operations.
struct SocketAccess : asio::ip::tcp::socket {
    static auto& implementation(asio::ip::tcp::socket& socket) {
        return (socket.*(&SocketAccess::impl_)).get_implementation();
    }
    static auto& service(asio::ip::tcp::socket& socket) { return (socket.*(&SocketAccess::impl_)).get_service(); }
    static const auto& ioExecutor(asio::ip::tcp::socket& socket) {
        return (socket.*(&SocketAccess::impl_)).get_executor();
    }
};

// The event queue of the context the socket belongs to.
reactor& reactorOf(asio::execution_context& context);

// One receive without waiting: not_done when nothing is there yet;
// done_and_exhausted when the socket reported nothing left, or at the end of
// the stream or an error; else done.
reactor_op::status receiveNow(int descriptor, asio::mutable_buffer into, asio::error_code& error,
                              std::size_t& count);

// Takes the receive out of the queue when the awaiting side cancels it.
class Cancellation {
public:
    Cancellation(reactor* queue, reactor::per_descriptor_data* data, int descriptor)
        : queue_(queue), data_(data), descriptor_(descriptor) {}
    void operator()(asio::cancellation_type_t type) {
        if (!!(type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                       asio::cancellation_type::total))) {
            queue_->cancel_ops_by_key(descriptor_, *data_, reactor::read_op, this);
        }
    }

private:
    reactor* queue_;
    reactor::per_descriptor_data* data_;
    int descriptor_;
};

// Ends a reactor operation as asio's own do: `bound` holds the handler with
// its results, moved out of the operation before the operation's memory is
// given back (the handler may own that memory); the handler then runs unless
// the event queue is being destroyed (`owner` null).
template <typename Ptr, typename Work, typename Bound>
void finishOperation(void* owner, Ptr& p, Work& work, Bound& bound) {
    p.h = asio::detail::addressof(bound.handler_);
    p.reset();
    if (owner) {
        asio::detail::fenced_block fence(asio::detail::fenced_block::half);
        work.complete(bound, bound.handler_);
    }
}

template <typename Handler, typename IoExecutor> class ReceiveOp : public reactor_op {
public:
    ASIO_DEFINE_HANDLER_PTR(ReceiveOp);

    ReceiveOp(const asio::error_code& success, int descriptor, asio::mutable_buffer into, Handler& handler,
              const IoExecutor& ioExecutor)
        : reactor_op(success, &ReceiveOp::perform, &ReceiveOp::complete), descriptor_(descriptor), into_(into),
          handler_(std::move(handler)), work_(handler_, ioExecutor) {}

    static status perform(reactor_op* base) {
        auto* op = static_cast<ReceiveOp*>(base);
        return receiveNow(op->descriptor_, op->into_, op->ec_, op->bytes_transferred_);
    }

    static void complete(void* owner, asio::detail::operation* base, const asio::error_code&, std::size_t) {
        auto* op = static_cast<ReceiveOp*>(base);
        ptr p = {asio::detail::addressof(op->handler_), op, op};
        asio::detail::handler_work<Handler, IoExecutor> work(std::move(op->work_));
        asio::detail::binder2<Handler, asio::error_code, std::size_t> bound(op->handler_, op->ec_,
                                                                           op->bytes_transferred_);
        finishOperation(owner, p, work, bound);
    }

private:
    int descriptor_;
    asio::mutable_buffer into_;
    Handler handler_;
    asio::detail::handler_work<Handler, IoExecutor> work_;
};

// A receive that holds no buffer until its bytes are there: they are read
// into the thread's scratch memory and copied into bytes of its own at once.
template <typename Handler, typename IoExecutor> class ReceiveBytesOp : public reactor_op {
public:
    ASIO_DEFINE_HANDLER_PTR(ReceiveBytesOp);

    ReceiveBytesOp(const asio::error_code& success, int descriptor, std::size_t maxBytes, Handler& handler,
                   const IoExecutor& ioExecutor)
        : reactor_op(success, &ReceiveBytesOp::perform, &ReceiveBytesOp::complete), descriptor_(descriptor),
          maxBytes_(maxBytes), handler_(std::move(handler)), work_(handler_, ioExecutor) {}

    static status perform(reactor_op* base) {
        auto* op = static_cast<ReceiveBytesOp*>(base);
        const asio::mutable_buffer scratch = receiveScratch(op->maxBytes_);
        const status result = receiveNow(op->descriptor_, scratch, op->ec_, op->bytes_transferred_);
        if (op->bytes_transferred_ > 0) {
            const auto* first = static_cast<const std::uint8_t*>(scratch.data());
            op->bytes_.assign(first, first + op->bytes_transferred_);
        }
        return result;
    }

    static void complete(void* owner, asio::detail::operation* base, const asio::error_code&, std::size_t) {
        auto* op = static_cast<ReceiveBytesOp*>(base);
        ptr p = {asio::detail::addressof(op->handler_), op, op};
        asio::detail::handler_work<Handler, IoExecutor> work(std::move(op->work_));
        asio::detail::move_binder2<Handler, asio::error_code, Bytes> bound(0, std::move(op->handler_), op->ec_,
                                                                          std::move(op->bytes_));
        finishOperation(owner, p, work, bound);
    }

private:
    int descriptor_;
    std::size_t maxBytes_;
    Bytes bytes_;
    Handler handler_;
    asio::detail::handler_work<Handler, IoExecutor> work_;
};

template <typename Handler> void startReceiveBytes(asio::ip::tcp::socket& socket, std::size_t maxBytes, Handler& handler) {
    auto& implementation = SocketAccess::implementation(socket);
    const auto& ioExecutor = SocketAccess::ioExecutor(socket);
    reactor& queue = reactorOf(SocketAccess::service(socket).context());
    const bool continuation = asio_handler_cont_helpers::is_continuation(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);

    using Op = ReceiveBytesOp<Handler, std::decay_t<decltype(ioExecutor)>>;
    typename Op::ptr p = {asio::detail::addressof(handler), Op::ptr::allocate(handler), 0};
    p.p = new (p.v) Op(asio::error_code(), implementation.socket_, std::max<std::size_t>(maxBytes, 1), handler,
                       ioExecutor);
    if (slot.is_connected()) {
        p.p->cancellation_key_ =
            &slot.template emplace<Cancellation>(&queue, &implementation.reactor_data_, implementation.socket_);
    }
    if (!(implementation.state_ & asio::detail::socket_ops::non_blocking) &&
        !asio::detail::socket_ops::set_internal_non_blocking(implementation.socket_, implementation.state_, true,
                                                             p.p->ec_)) {
        queue.post_immediate_completion(p.p, continuation);
    } else {
        queue.start_op(reactor::read_op, implementation.socket_, implementation.reactor_data_, p.p, continuation, true);
    }
    p.v = p.p = 0;
}

template <typename Handler> void startReceive(asio::ip::tcp::socket& socket, asio::mutable_buffer into, Handler& handler) {
    auto& implementation = SocketAccess::implementation(socket);
    const auto& ioExecutor = SocketAccess::ioExecutor(socket);
    reactor& queue = reactorOf(SocketAccess::service(socket).context());
    const bool continuation = asio_handler_cont_helpers::is_continuation(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);

    using Op = ReceiveOp<Handler, std::decay_t<decltype(ioExecutor)>>;
    typename Op::ptr p = {asio::detail::addressof(handler), Op::ptr::allocate(handler), 0};
    p.p = new (p.v) Op(asio::error_code(), implementation.socket_, into, handler, ioExecutor);
    if (slot.is_connected()) {
        p.p->cancellation_key_ =
            &slot.template emplace<Cancellation>(&queue, &implementation.reactor_data_, implementation.socket_);
    }
    // An empty buffer, or a socket asio cannot make non-blocking, completes
    // at once, as asio's own receive does.
    if (into.size() == 0 || (!(implementation.state_ & asio::detail::socket_ops::non_blocking) &&
                             !asio::detail::socket_ops::set_internal_non_blocking(
                                 implementation.socket_, implementation.state_, true, p.p->ec_))) {
        queue.post_immediate_completion(p.p, continuation);
    } else {
        queue.start_op(reactor::read_op, implementation.socket_, implementation.reactor_data_, p.p, continuation, true);
    }
    p.v = p.p = 0;
}

} // namespace receive_detail

template <typename Token> auto asyncReceiveSome(asio::ip::tcp::socket& socket, asio::mutable_buffer into, Token&& token) {
    return asio::async_initiate<Token, void(asio::error_code, std::size_t)>(
        [&socket](auto handler, asio::mutable_buffer buffer) {
            receive_detail::startReceive(socket, buffer, handler);
        },
        token, into);
}

template <typename Token> auto asyncReceiveBytes(asio::ip::tcp::socket& socket, std::size_t maxBytes, Token&& token) {
    return asio::async_initiate<Token, void(asio::error_code, Bytes)>(
        [&socket](auto handler, std::size_t most) { receive_detail::startReceiveBytes(socket, most, handler); },
        token, maxBytes);
}

} // namespace platform
