/*
 * Gives a caller the socket steps of a callback listener and the two parsers that take apart the
 * request it receives. A descriptor from bindEphemeral goes to pollReadable, acceptConnection
 * takes what is waiting, and receiveAvailable reads it without blocking. makeBlocking then moves a
 * connection over to the bounded waits of receiveSome and sendAll. Nothing is remembered between
 * calls: the descriptors carry the state, and a failed system call raises no exception.
 */
#include "Platform/LoopbackCallbackSocket.hpp"

#include "Platform/CurlURL.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

namespace loopbacksocket {

BindResult bindEphemeral(int backlog) {
    BindResult result;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        result.failedStep = BindStep::socket;
        return result;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result's listener is filled in only on success, so a caller has no descriptor to close
    // after a failure and it must be closed here.
    auto fail = [&](BindStep step) {
        ::close(fd);
        result.failedStep = step;
        return result;
    };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail(BindStep::bind);
    if (::listen(fd, backlog) != 0) return fail(BindStep::listen);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Binding to port 0 leaves the choice to the system, so the number has to be read back from
    // the socket, in network byte order.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || ntohs(bound.sin_port) == 0) {
        return fail(BindStep::port);
    }
    result.listener = BoundListener{fd, ntohs(bound.sin_port)};
    return result;
}

PollResult pollReadable(const std::vector<int>& fds, int timeoutMilliseconds) {
    std::vector<pollfd> descriptors;
    descriptors.reserve(fds.size());
    for (int fd : fds) descriptors.push_back({fd, POLLIN, 0});
    PollResult result;
    result.ready.assign(fds.size(), false);
    int ready = ::poll(descriptors.data(), descriptors.size(), timeoutMilliseconds);
    if (ready < 0) {
        result.interrupted = errno == EINTR;
        result.error = errno;
        return result;
    }
    // A time-out gives 0 and skips the loop, leaving all entries false. Errors and hang-ups count
    // as ready so that the caller's next read meets them; otherwise it would keep polling a dead
    // descriptor.
    for (std::size_t i = 0; ready > 0 && i < descriptors.size(); ++i) {
        result.ready[i] = fds[i] >= 0 && (descriptors[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return result;
}

AcceptResult acceptConnection(int listenFD) {
    AcceptResult result;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are asked for again.
    result.fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (result.fd < 0) {
        result.error = errno;
        // ECONNABORTED means that one peer left before it was accepted; the listener itself still
        // works.
        result.retry = errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED;
    }
    return result;
}

void makeBlocking(int fd, std::chrono::seconds limit) {
    const int flags = ::fcntl(fd, F_GETFL);
    // Only the non-blocking bit is cleared, the other flags stay. The time-outs below matter only
    // for calls that block, and a limit of 0 means waiting without end.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval value{};
    value.tv_sec = static_cast<time_t>(limit.count());
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

Received receiveAvailable(int fd, void* buffer, std::size_t capacity) {
    for (;;) {
        // MSG_DONTWAIT keeps this read from waiting even on a descriptor that makeBlocking has
        // changed.
        ssize_t got = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {-1, errno == EAGAIN || errno == EWOULDBLOCK};
        return {static_cast<long>(got), false};
    }
}

long receiveSome(int fd, void* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t got = ::recv(fd, buffer, capacity, 0);
        // Only a signal leads to another try, and that try waits for the full time-out again. An
        // expired time-out arrives as EAGAIN and becomes -1.
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? -1 : static_cast<long>(got);
    }
}

void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part: of 1000 bytes with 600 sent, the next pass offers the
        // last 400. On a non-blocking socket a full send buffer ends the loop early, so
        // makeBlocking comes first.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void closeDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

std::optional<std::pair<int, int>> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    return std::pair{ends[0], ends[1]};
}

void writeWakeByte(int fd) {
    const unsigned char one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(fd, &one, 1);
}

} // namespace loopbacksocket

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<RequestTargetParts> parseLoopbackRequestTarget(std::string_view target) {
    const CurlURL handle = makeCurlURL();
    if (!handle) return std::nullopt;
    // A target has no scheme or host, and the parser needs both. "/done?a=%20" yields the path
    // "/done" and the query "a=%20".
    std::string text = "http://127.0.0.1" + std::string(target);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    RequestTargetParts parts;
    parts.path = curlURLPart(handle.get(), CURLUPART_PATH).value_or("/");
    parts.query = curlURLPart(handle.get(), CURLUPART_QUERY);
    return parts;
}

std::optional<std::string> strictPercentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 reaches the
        // size 3, so it is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, the character "/".
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

} // namespace platform
