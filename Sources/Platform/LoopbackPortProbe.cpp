#include "Platform/LoopbackPortProbe.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes the socket on every way out.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another socket.
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool isLoopbackPortOpen(std::uint16_t port, int timeoutMs) {
    SocketGuard socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (socket.get() < 0) {
        return false;
    }
    int flags = ::fcntl(socket.get(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    // EINPROGRESS is the one error that means the connect is still under way; a refusal reported
    // here ends the probe.
    if (errno != EINPROGRESS) {
        return false;
    }

    pollfd waiter{socket.get(), POLLOUT, 0};
    int ready = ::poll(&waiter, 1, timeoutMs);
    // 0 is a time-out and a negative value a failed poll; both count as not open.
    if (ready <= 0) {
        return false;
    }
    // A socket turns writable when its connect fails as well as when it succeeds, so SO_ERROR has
    // to tell the two apart.
    int pendingError = 0;
    socklen_t length = sizeof pendingError;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pendingError, &length) != 0) {
        return false;
    }
    return pendingError == 0;
}

std::optional<std::uint16_t> allocateEphemeralLoopbackPort() {
    SocketGuard socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return std::nullopt;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    socklen_t length = sizeof address;
    // This overwrites the zero port in the address with the one the system picked. The socket
    // never listens, and the guard frees the port on return.
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::nullopt;
    }
    const std::uint16_t port = ntohs(address.sin_port);
    if (port == 0) {
        return std::nullopt;
    }
    return port;
}

} // namespace platform
