#include "Platform/SocketReceive.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace platform {

void askForReceiveQueueHints(asio::ip::tcp::acceptor& listener) {
    // Accepted connections take the option over from their listener.
    const int on = 1;
    [[maybe_unused]] const int result = ::setsockopt(listener.native_handle(), IPPROTO_TCP, TCP_INQ, &on, sizeof on);
}

bool peerHasReset(asio::ip::tcp::socket& socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return true;
    // A reset takes the connection straight to CLOSE; a FIN only to
    // CLOSE_WAIT, where the peer still takes what is sent.
    return info.tcpi_state == TCP_CLOSE;
}

bool peerHasEnded(asio::ip::tcp::socket& socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return true;
    return info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE;
}

asio::mutable_buffer receiveScratch(std::size_t bytes) {
    static constexpr std::size_t kScratchBytes = 65'536;
    thread_local const std::unique_ptr<std::uint8_t[]> scratch =
        std::make_unique_for_overwrite<std::uint8_t[]>(kScratchBytes);
    return asio::buffer(scratch.get(), std::min(bytes, kScratchBytes));
}

namespace receive_detail {

reactor& reactorOf(asio::execution_context& context) {
    // Looked up each time: a context's address may be reused by the next one.
    return asio::use_service<reactor>(context);
}

reactor_op::status receiveNow(int descriptor, asio::mutable_buffer into, asio::error_code& error,
                              std::size_t& count) {
    iovec vector{into.data(), into.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    for (;;) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(descriptor, &message, 0);
        if (received > 0) {
            error = asio::error_code();
            count = static_cast<std::size_t>(received);
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level != SOL_TCP || header->cmsg_type != TCP_CM_INQ) continue;
                // What the socket still holds; an end of the stream that has
                // not been read yet counts as something.
                int left = 0;
                std::memcpy(&left, CMSG_DATA(header), sizeof left);
                return left == 0 ? reactor_op::done_and_exhausted : reactor_op::done;
            }
            return reactor_op::done;
        }
        count = 0;
        if (received == 0) {
            error = asio::error::eof;
            return reactor_op::done_and_exhausted;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return reactor_op::not_done;
        error = asio::error_code(errno, asio::error::get_system_category());
        return reactor_op::done_and_exhausted;
    }
}

} // namespace receive_detail

} // namespace platform
