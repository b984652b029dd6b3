#include "Platform/SocketConnect.hpp"

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace platform {

asio::awaitable<std::error_code> connectSocket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& peer,
                                               bool* inputMayHaveArrived) {
    if (inputMayHaveArrived) *inputMayHaveArrived = false;
    int result = 0;
    do {
        result = ::connect(socket.native_handle(), peer.data(), static_cast<socklen_t>(peer.size()));
    } while (result != 0 && errno == EINTR);
    if (result == 0) co_return std::error_code();
    if (errno != EINPROGRESS) co_return std::error_code(errno, std::system_category());
    auto [waited] = co_await socket.async_wait(asio::ip::tcp::socket::wait_write,
                                              asio::experimental::as_tuple(asio::use_awaitable));
    if (waited) co_return waited;
    if (!socket.is_open()) co_return asio::error::operation_aborted;
    // One look tells both the outcome and whether input is already there. A
    // pending socket error always shows as POLLERR, so SO_ERROR is asked
    // only then, and says what it always said.
    pollfd look{socket.native_handle(), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&look, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) co_return std::error_code(errno, std::system_category());
    if (inputMayHaveArrived) *inputMayHaveArrived = (look.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if ((look.revents & POLLERR) == 0) co_return std::error_code();
    int outcome = 0;
    socklen_t size = sizeof outcome;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &outcome, &size) != 0) {
        co_return std::error_code(errno, std::system_category());
    }
    co_return outcome == 0 ? std::error_code() : std::error_code(outcome, std::system_category());
}

} // namespace platform
