#pragma once

#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zentotest {

// One parsed HTTP response as a client sees it on the wire.
struct WireResponse {
    int status = 0;
    std::string head;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    bool has(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

// A loopback port that refuses connections for as long as this lives: a
// socket bound to it that never listens. Holding it keeps any other socket,
// a server the test starts later among them, from being given the same port.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot hold a loopback port");
        }
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A blocking loopback client with a receive time-out, for byte-exact checks.
class RawClient {
public:
    explicit RawClient(std::uint16_t port, int timeoutSeconds = 30) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{timeoutSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
    }
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // Leaves as a client that is gone does: the connection is reset, not
    // ended (an end is only a half-close, after which a reply is still read).
    void leaveWithReset() {
        const linger abrupt{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        ::close(fd_);
        fd_ = -1;
    }
    // The bytes and the end of the stream in one segment, so that the server
    // finds both there with its first read.
    void sendAndEnd(const std::string& bytes) {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        send(bytes);
        shutdownWrite();
    }

    // One response; the body by Content-Length unless `headOnly`.
    WireResponse readResponse(bool headOnly = false) {
        WireResponse response;
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) throw std::runtime_error("connection ended before a response head: " + pending_);
        }
        response.head = pending_.substr(0, end + 4);
        pending_.erase(0, end + 4);
        response.status = std::stoi(response.head.substr(9, 3));
        std::size_t line = response.head.find("\r\n") + 2;
        while (line < end) {
            const std::size_t next = response.head.find("\r\n", line);
            const std::string text = response.head.substr(line, next - line);
            const std::size_t colon = text.find(':');
            std::string name = text.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            response.headers[name] = text.substr(colon + 2);
            line = next + 2;
        }
        if (!headOnly && response.has("content-length")) {
            const std::size_t length = std::stoul(response.header("content-length"));
            while (pending_.size() < length) {
                if (!fill()) throw std::runtime_error("connection ended inside a body");
            }
            response.body = pending_.substr(0, length);
            pending_.erase(0, length);
        }
        return response;
    }

    // Everything until the server closes (or the time-out).
    std::string readToEnd() {
        while (fill()) {
        }
        return std::exchange(pending_, {});
    }

    // True when the server closed the connection (nothing more arrives).
    bool serverClosed() { return !fill() && pending_.empty(); }

    // Bytes that arrived beyond the responses read so far.
    const std::string& pending() const { return pending_; }

private:
    bool fill() {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string pending_;
};

// A real server on a port the system chooses, with its callbacks recorded.
class HTTPServerFixture : public ::testing::Test {
protected:
    TempDir temp;
    std::shared_ptr<zentoquarn::QuarnTLSManager> tls =
        std::make_shared<zentoquarn::QuarnTLSManager>(temp.path() / "certs");
    std::shared_ptr<zentoquarn::QuarnHTTPServer> server = zentoquarn::QuarnHTTPServer::make(tls, 2);

    // The callbacks share what they record instead of pointing into the
    // fixture, which a test may tear down while a callback runs.
    struct Recorder {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<zentoquarn::QuarnRequestLog> logs;
        std::vector<zentoquarn::QuarnHTTPRuntimeStatus> statuses;
    };
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::mutex& lock = recorder->lock;
    std::condition_variable& changed = recorder->changed;
    std::vector<zentoquarn::QuarnRequestLog>& logs = recorder->logs;
    std::vector<zentoquarn::QuarnHTTPRuntimeStatus>& statuses = recorder->statuses;

    void SetUp() override {
        server->setCallbacks(
            [recorder = recorder](const zentoquarn::QuarnRequestLog& log) {
                std::lock_guard guard(recorder->lock);
                recorder->logs.push_back(log);
                recorder->changed.notify_all();
            },
            [recorder = recorder](const zentoquarn::QuarnHTTPRuntimeStatus& status) {
                std::lock_guard guard(recorder->lock);
                recorder->statuses.push_back(status);
                recorder->changed.notify_all();
            });
    }
    // Dropping the server ends its connections and joins its threads, here
    // inside the test rather than after it.
    void TearDown() override { server.reset(); }

    // Starts on port 0 and returns the bound port once the listener is ready.
    std::uint16_t startServer() {
        server->start(0, std::nullopt, false);
        waitFor([&] { return !statuses.empty() && statuses.back().httpRunning; });
        return server->currentStatus().httpPort;
    }

    template <typename Predicate> void waitFor(Predicate predicate) {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), predicate)) << "condition not reached in time";
    }

    // The log records are delivered after the send; wait until `count` are there.
    std::vector<zentoquarn::QuarnRequestLog> waitForLogs(std::size_t count) {
        waitFor([&] { return logs.size() >= count; });
        std::lock_guard guard(lock);
        return logs;
    }

    // Records arrive from the connections' own threads, so two requests made
    // one after the other may be logged in either order: look them up.
    static zentoquarn::QuarnRequestLog findLog(const std::vector<zentoquarn::QuarnRequestLog>& logs,
                                              const std::string& method, const std::string& host,
                                              const std::string& path) {
        for (const auto& log : logs) {
            if (log.method == method && log.host == host && log.path == path) return log;
        }
        ADD_FAILURE() << "no log for " << method << " " << host << path;
        return {};
    }

    void route(std::vector<zentoquarn::LocalSite> sites, bool portBridge = false, bool redirect = true,
               bool hsts = false, std::vector<std::string> tlds = {"test"}) {
        server->updateRoutingTable(std::move(sites), std::move(tlds), portBridge, redirect, hsts);
    }

    static zentoquarn::LocalSite staticSite(const std::string& domain, const std::filesystem::path& root,
                                            std::vector<std::string> aliases = {}, bool enabled = true) {
        zentoquarn::LocalSite site;
        site.name = domain.substr(0, domain.find('.'));
        site.domain = domain;
        site.aliases = std::move(aliases);
        site.rootPath = root.string();
        site.documentRoot = root.string();
        site.kind = zentoquarn::SiteServingKind::staticFiles;
        site.isEnabled = enabled;
        return zentoquarn::LocalSite::make(site);
    }

    static std::string get(const std::string& target, const std::string& host, const std::string& extra = {},
                           const std::string& method = "GET") {
        return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
    }

    WireResponse exchange(std::uint16_t port, const std::string& request, bool headOnly = false) {
        RawClient client(port);
        client.send(request);
        return client.readResponse(headOnly);
    }
};

} // namespace zentotest
