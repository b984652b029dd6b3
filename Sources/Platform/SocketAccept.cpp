#include "Platform/SocketAccept.hpp"

#include <asio/detail/epoll_reactor.hpp>

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace accept_detail {

// The reactor's epoll descriptor, which asio keeps private: named through an
// explicit instantiation, where the language checks no access.
using EpollMember = int asio::detail::epoll_reactor::*;
EpollMember epollDescriptorMember();
template <EpollMember Member> struct EpollAccess {
    friend EpollMember epollDescriptorMember() { return Member; }
};
template struct EpollAccess<&asio::detail::epoll_reactor::epoll_fd_>;

// The acceptor's implementation object, which asio keeps private too.
using AcceptorObject =
    asio::detail::io_object_impl<asio::detail::reactive_socket_service<asio::ip::tcp>, asio::any_io_executor>;
using AcceptorMember = AcceptorObject asio::ip::tcp::acceptor::*;
AcceptorMember acceptorObjectMember();
template <AcceptorMember Member> struct AcceptorAccess {
    friend AcceptorMember acceptorObjectMember() { return Member; }
};
template struct AcceptorAccess<&asio::ip::tcp::acceptor::impl_>;

namespace {

std::atomic<int> injectedFailure{0};
std::atomic<bool> exclusiveWakeRefused{false};

// Registers the listener to wake one waiting queue per report; fails with
// EINVAL on a kernel without EPOLLEXCLUSIVE (before 4.5), as the test hook
// makes it once.
int registerExclusive(int queue, int descriptor, epoll_event& event) {
    if (exclusiveWakeRefused.exchange(false, std::memory_order_relaxed)) {
        errno = EINVAL;
        return -1;
    }
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    return ::epoll_ctl(queue, EPOLL_CTL_ADD, descriptor, &event);
}

int epollDescriptorOf(asio::ip::tcp::acceptor& listener) { return reactorOf(listener).*epollDescriptorMember(); }

} // namespace

AcceptorImplementation& implementationOf(asio::ip::tcp::acceptor& listener) {
    return (listener.*acceptorObjectMember()).get_implementation();
}

const asio::any_io_executor& ioExecutorOf(asio::ip::tcp::acceptor& listener) {
    return (listener.*acceptorObjectMember()).get_executor();
}

reactor& reactorOf(asio::ip::tcp::acceptor& listener) {
    // Looked up each time: a context's address may be reused by the next one.
    return receive_detail::reactorOf((listener.*acceptorObjectMember()).get_service().context());
}

void failNextAcceptForTesting(int number) { injectedFailure.store(number, std::memory_order_relaxed); }

void refuseNextExclusiveWakeForTesting() { exclusiveWakeRefused.store(true, std::memory_order_relaxed); }

reactor_op::status acceptNow(int listener, asio::ip::tcp::endpoint& peer, int& descriptor, asio::error_code& error,
                             std::atomic<std::uint64_t>* foundNothing) {
    for (;;) {
        socklen_t size = static_cast<socklen_t>(peer.capacity());
        int failure = 0;
        if (injectedFailure.load(std::memory_order_relaxed) != 0) {
            failure = injectedFailure.exchange(0, std::memory_order_relaxed);
        }
        if (failure == 0) {
            descriptor = ::accept4(listener, peer.data(), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor >= 0) {
                peer.resize(size);
                error = asio::error_code();
                return reactor_op::done_and_exhausted;
            }
            failure = errno;
        }
        switch (failure) {
        case EINTR:
            continue;
        case EAGAIN:
            if (foundNothing) foundNothing->fetch_add(1, std::memory_order_relaxed);
            return reactor_op::not_done;
        // Errors already pending on the new connection come back from the
        // accept itself on Linux (for TCP, EOPNOTSUPP among them), a firewall
        // rule can refuse one connection (EPERM), and some kernels report
        // others of one connection (the last four): that connection is gone,
        // the listener is fine.
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
        case ENOSR:
        case EPROTONOSUPPORT:
        case ESOCKTNOSUPPORT:
            error = std::make_error_code(std::errc::connection_aborted);
            return reactor_op::done_and_exhausted;
        default:
            error = asio::error_code(failure, std::system_category());
            return reactor_op::done_and_exhausted;
        }
    }
}

std::error_code adopt(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol, int descriptor) {
    asio::error_code error;
    socket.assign(protocol, descriptor, error);
    if (error) {
        ::close(descriptor);
        return error;
    }
    // Asio assumes a socket it did not make blocking (set at its first wait)
    // and possibly shared (taken out of the event queue one call before it
    // closes); this one is neither.
    auto& state = receive_detail::SocketAccess::implementation(socket).state_;
    state |= asio::detail::socket_ops::non_blocking;
    state &= static_cast<asio::detail::socket_ops::state_type>(~asio::detail::socket_ops::possible_dup);
    return {};
}

void closeDescriptor(int descriptor) { ::close(descriptor); }

} // namespace accept_detail

std::error_code wakeOneWaiterPerConnection(asio::ip::tcp::acceptor& listener) {
    auto& implementation = accept_detail::implementationOf(listener);
    if (!implementation.reactor_data_) return asio::error::bad_descriptor;
    const int queue = accept_detail::epollDescriptorOf(listener);
    epoll_event event{};
    event.data.ptr = implementation.reactor_data_;
    // Asio's own registration (edge-triggered, for every event) goes first;
    // the data stays asio's record of the descriptor, so its operations see
    // the reports as their own.
    ::epoll_ctl(queue, EPOLL_CTL_DEL, implementation.socket_, &event);
    if (accept_detail::registerExclusive(queue, implementation.socket_, event) != 0) {
        if (errno != EINVAL) return {errno, std::system_category()};
        // Without EPOLLEXCLUSIVE every waiting queue wakes for each new
        // connection and all but one find it taken: slower, still correct.
        event.events = EPOLLIN;
        if (::epoll_ctl(queue, EPOLL_CTL_ADD, implementation.socket_, &event) != 0) {
            return {errno, std::system_category()};
        }
    }
    // The socket is shared with the other workers' descriptors, so closing
    // this one alone would leave the registration behind: asio must take it
    // out of the queue itself when it closes.
    implementation.state_ |= asio::detail::socket_ops::possible_dup;
    return {};
}

void stopWaking(asio::ip::tcp::acceptor& listener) {
    auto& implementation = accept_detail::implementationOf(listener);
    if (!implementation.reactor_data_) return;
    epoll_event event{};
    ::epoll_ctl(accept_detail::epollDescriptorOf(listener), EPOLL_CTL_DEL, implementation.socket_, &event);
}

} // namespace platform
