#include "Platform/LoopbackPortProbe.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket on 127.0.0.1 at a port the kernel picks.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(); }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace

TEST(LoopbackPortProbe, AnswersTrueForAListenerAndFalseAtOnceWhenRefused) {
    LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    EXPECT_TRUE(platform::isLoopbackPortOpen(listener.port(), 2000));

    listener.close();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::isLoopbackPortOpen(listener.port(), 5000));
    // A refused connect must not sit out the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}
