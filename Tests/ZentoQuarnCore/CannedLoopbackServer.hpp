#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/ServerRuntime.hpp"
#include "Platform/TLSIdentity.hpp"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentotest {

// A loopback TCP port nothing listens on (nor, almost surely, on UDP): taken
// from the system and given back at once.
inline std::uint16_t unusedLoopbackPort() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// A loopback peer for probes: on 127.0.0.1 and a port the system chooses, it
// answers every TCP request (over TLS with `identity`) with `reply`, or
// stays silent when there is none; every UDP datagram gets what
// `datagramReply` makes of it (nothing when absent).
class CannedLoopbackServer {
public:
    using DatagramReply = std::function<std::optional<platform::Bytes>(const platform::Bytes& query)>;

    static std::unique_ptr<CannedLoopbackServer> tcp(std::optional<std::string> reply,
                                                     std::optional<platform::TLSIdentity> identity = std::nullopt) {
        std::unique_ptr<CannedLoopbackServer> server(new CannedLoopbackServer());
        server->reply_ = std::move(reply);
        server->identity_ = std::move(identity);
        server->acceptor_.emplace(server->runtime_.context(),
                                  asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        server->port_ = server->acceptor_->local_endpoint().port();
        asio::co_spawn(server->runtime_.executor(), server->acceptLoop(), asio::detached);
        return server;
    }

    static std::unique_ptr<CannedLoopbackServer> udp(DatagramReply datagramReply) {
        std::unique_ptr<CannedLoopbackServer> server(new CannedLoopbackServer());
        server->datagramReply_ = std::move(datagramReply);
        server->udp_.emplace(server->runtime_.context(),
                             asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
        server->port_ = server->udp_->local_endpoint().port();
        asio::co_spawn(server->runtime_.executor(), server->datagramLoop(), asio::detached);
        return server;
    }

    ~CannedLoopbackServer() { runtime_.shutdown(); }

    std::uint16_t port() const { return port_; }

private:
    CannedLoopbackServer() : runtime_("canned.server", 1), tlsContext_(asio::ssl::context::tls_server) {}

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            asio::ip::tcp::socket socket = co_await acceptor_->async_accept(asio::use_awaitable);
            asio::co_spawn(runtime_.executor(), answer(std::move(socket)), asio::detached);
        }
    }

    template <typename Stream> asio::awaitable<void> exchange(Stream& stream) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            std::size_t size = co_await stream.async_read_some(asio::buffer(buffer), asio::use_awaitable);
            request.append(buffer, size);
        }
        if (reply_) {
            co_await asio::async_write(stream, asio::buffer(*reply_), asio::use_awaitable);
        } else {
            asio::steady_timer wait(runtime_.context(), std::chrono::minutes(10));
            co_await wait.async_wait(asio::use_awaitable);
        }
    }

    asio::awaitable<void> answer(asio::ip::tcp::socket socket) {
        try {
            if (identity_) {
                asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tlsContext_);
                identity_->applyTo(stream.native_handle());
                co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
                co_await exchange(stream);
            } else {
                co_await exchange(socket);
            }
        } catch (const std::exception&) {
            // The client went away.
        }
    }

    asio::awaitable<void> datagramLoop() {
        for (;;) {
            platform::Bytes buffer(2048);
            asio::ip::udp::endpoint from;
            std::size_t size = co_await udp_->async_receive_from(asio::buffer(buffer), from, asio::use_awaitable);
            buffer.resize(size);
            if (auto answer = datagramReply_(buffer)) {
                co_await udp_->async_send_to(asio::buffer(*answer), from, asio::use_awaitable);
            }
        }
    }

    platform::ServerRuntime runtime_;
    asio::ssl::context tlsContext_;
    std::optional<asio::ip::tcp::acceptor> acceptor_;
    std::optional<asio::ip::udp::socket> udp_;
    std::optional<std::string> reply_;
    std::optional<platform::TLSIdentity> identity_;
    DatagramReply datagramReply_;
    std::uint16_t port_ = 0;
};

} // namespace zentotest
