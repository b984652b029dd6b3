#include "Platform/SocketConnect.hpp"

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <sys/socket.h>

namespace platform {

asio::awaitable<std::error_code> connectSocket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& peer) {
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
    int outcome = 0;
    socklen_t size = sizeof outcome;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &outcome, &size) != 0) {
        co_return std::error_code(errno, std::system_category());
    }
    co_return outcome == 0 ? std::error_code() : std::error_code(outcome, std::system_category());
}

} // namespace platform
