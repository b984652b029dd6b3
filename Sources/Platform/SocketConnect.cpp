#include "Platform/SocketConnect.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/SocketAccept.hpp"

#include <asio/error.hpp>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The outcome of a finished connect.
std::error_code pendingError(int descriptor) {
    int outcome = 0;
    socklen_t size = sizeof outcome;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &outcome, &size) != 0) {
        return std::error_code(errno, std::system_category());
    }
    return outcome == 0 ? std::error_code() : std::error_code(outcome, std::system_category());
}

} // namespace

std::error_code openNonBlocking(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol) {
    const int descriptor = ::socket(protocol.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol.protocol());
    if (descriptor < 0) return std::error_code(errno, std::system_category());
    return accept_detail::adopt(socket, protocol, descriptor);
}

std::error_code acceptNonBlocking(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& socket,
                                  asio::ip::tcp::endpoint& peer) {
    // The listener itself must not block when nothing waits.
    if (!listener.non_blocking()) {
        asio::error_code error;
        listener.non_blocking(true, error);
        if (error) return error;
    }
    int descriptor = -1;
    asio::error_code error;
    if (accept_detail::acceptNow(listener.native_handle(), peer, descriptor, error, nullptr) ==
        accept_detail::reactor_op::not_done) {
        return std::make_error_code(std::errc::operation_would_block);
    }
    if (descriptor < 0) return error;
    return accept_detail::adopt(socket, peer.protocol(), descriptor);
}

asio::awaitable<std::error_code> connectSocket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& peer,
                                               const std::function<void()>& beforeWaiting) {
    int result = 0;
    do {
        result = ::connect(socket.native_handle(), peer.data(), static_cast<socklen_t>(peer.size()));
    } while (result != 0 && errno == EINTR);
    if (result == 0) co_return std::error_code();
    if (errno != EINPROGRESS) co_return std::error_code(errno, std::system_category());
    // Over loopback the handshake has mostly finished by the time connect
    // returns: a look that does not wait spares the trip through the event
    // queue, and the request then follows the peer's accept at once.
    pollfd look{socket.native_handle(), POLLOUT, 0};
    if (::poll(&look, 1, 0) == 1 && (look.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        co_return pendingError(socket.native_handle());
    }
    if (beforeWaiting) beforeWaiting();
    auto [waited] = co_await socket.async_wait(asio::ip::tcp::socket::wait_write,
                                              platform::kAsTuple);
    if (waited) co_return waited;
    if (!socket.is_open()) co_return asio::error::operation_aborted;
    co_return pendingError(socket.native_handle());
}

} // namespace platform
