#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentotest {

// An upstream on a run-time port that records each request it receives (head
// and Content-Length body) and answers with a canned reply, at once or after
// a delay, then leaves the connection as told. A WebSocket upgrade gets a 101
// and an echo of everything that follows, unless the upstream refuses
// upgrades: then it gets the canned reply too. It serves one connection at a
// time.
class FakeUpstream {
public:
    // How it leaves a connection after its reply.
    enum class Ending {
        close,
        // A dev server that ignores "Connection: close": it keeps the
        // connection until the proxy ends it.
        stayOpen,
        // A crash: the connection is reset (SO_LINGER 0).
        reset,
    };

    explicit FakeUpstream(std::string reply, bool acceptsUpgrades = true, Ending ending = Ending::close)
        : reply_(std::move(reply)), acceptsUpgrades_(acceptsUpgrades), ending_(ending) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeUpstream() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }
    // Sends `rest` after the reply only once `release()` is called (or 30 s
    // have passed): a reply whose first part the client has to see first.
    void holdBack(std::string rest) {
        std::lock_guard guard(lock_);
        heldBack_ = std::move(rest);
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        releasedChanged_.notify_all();
    }
    // Answers each request only once `delay` has passed since it came: a dev
    // server that takes its time.
    void replyAfter(std::chrono::milliseconds delay) {
        std::lock_guard guard(lock_);
        delay_ = delay;
    }
    // With `Ending::stayOpen`: how many of its connections the proxy ended.
    int endedByProxy() {
        std::lock_guard guard(lock_);
        return endedByProxy_;
    }

private:
    void run() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            timeval timeout{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            serve(fd);
            ::close(fd);
        }
    }
    void serve(int fd) {
        std::string received;
        char chunk[65536];
        std::size_t headEnd = std::string::npos;
        while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return;
            received.append(chunk, static_cast<std::size_t>(got));
        }
        std::size_t bodyLength = 0;
        const std::string head = received.substr(0, headEnd);
        if (const auto at = head.find("\r\nContent-Length: "); at != std::string::npos) {
            bodyLength = std::stoul(head.substr(at + 18));
        }
        while (received.size() < headEnd + 4 + bodyLength) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            received.append(chunk, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard guard(lock_);
            requests_.push_back(received);
        }
        if (acceptsUpgrades_ && head.find("Upgrade: websocket") != std::string::npos) {
            const std::string upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                        "Connection: Upgrade\r\n\r\n";
            ::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
            ssize_t got = 0;
            while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
                ::send(fd, chunk, static_cast<std::size_t>(got), MSG_NOSIGNAL);
            }
            return;
        }
        std::chrono::milliseconds delay;
        {
            std::lock_guard guard(lock_);
            delay = delay_;
        }
        std::this_thread::sleep_for(delay);
        ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        std::string rest;
        {
            std::unique_lock guard(lock_);
            if (!heldBack_.empty()) {
                releasedChanged_.wait_for(guard, std::chrono::seconds(30), [this] { return released_; });
                rest = heldBack_;
            }
        }
        ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (ending_ == Ending::reset) {
            const linger abrupt{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        } else if (ending_ == Ending::stayOpen) {
            ssize_t got = 0;
            while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
            }
            std::lock_guard guard(lock_);
            if (got == 0) ++endedByProxy_;
        }
    }

    std::string reply_;
    bool acceptsUpgrades_ = true;
    Ending ending_ = Ending::close;
    int endedByProxy_ = 0;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable releasedChanged_;
    std::string heldBack_;
    bool released_ = false;
    std::chrono::milliseconds delay_{0};
    std::vector<std::string> requests_;
};

} // namespace zentotest
