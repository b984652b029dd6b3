#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zentotest {

// A plain blocking TCP client for talking to a server under test byte by byte.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~LoopbackClient() { ::close(fd_); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // False when the server has gone away.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    void shutdownSending() { ::shutdown(fd_, SHUT_WR); }
    int descriptor() const { return fd_; }

    // A slow client: sends `bytes` one at a time, `gap` apart. True as soon
    // as the server has closed the connection (what it sent meanwhile is
    // dropped); false when every byte went out and the connection is open.
    bool trickle(std::string_view bytes, std::chrono::milliseconds gap) {
        for (const char byte : bytes) {
            if (::send(fd_, &byte, 1, MSG_NOSIGNAL) != 1) {
                return true;
            }
            const auto until = std::chrono::steady_clock::now() + gap;
            for (auto left = gap; left.count() > 0;
                 left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())) {
                pollfd polled{fd_, POLLIN, 0};
                if (::poll(&polled, 1, static_cast<int>(left.count())) <= 0) {
                    break;
                }
                char chunk[4096];
                if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // Everything until the server closes the connection (a reset counts as closed).
    std::string readUntilClosed(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        std::string received;
        while (readSome(received, wait)) {
        }
        return received;
    }

    // Reads until `received` ends with `suffix`, the server closes, or time runs out.
    std::string readUntil(std::string_view suffix,
                          std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        std::string received;
        while (!std::string_view(received).ends_with(suffix) && readSome(received, wait)) {
        }
        return received;
    }

private:
    // False at the end of the stream; throws when nothing arrives in time.
    bool readSome(std::string& received, std::chrono::milliseconds wait) {
        pollfd polled{fd_, POLLIN, 0};
        if (::poll(&polled, 1, static_cast<int>(wait.count())) <= 0) {
            throw std::runtime_error("no answer from the server in time");
        }
        char chunk[65536];
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count <= 0) {
            return false;
        }
        received.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    int fd_;
};

} // namespace zentotest
