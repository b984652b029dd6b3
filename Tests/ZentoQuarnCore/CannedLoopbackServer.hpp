/*
 * Gives network tests a port that can be bound on both TCP and UDP, and a small server to play the
 * remote end. Each of the two server factories fills in the settings, binds a socket, records its
 * port and only then starts a coroutine on the runtime. For TCP, the accept loop hands each
 * connection to its own answering coroutine; for UDP, one loop receives and replies in turn. The
 * coroutines use the server's members through its address, so the object lives on the heap.
 */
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
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace zentotest {

// A loopback port nothing listens on, on TCP nor UDP, for a program under test
// that must be told its port up front. It lies outside the range the system
// draws from for outgoing connections and port-0 listeners, so that the
// clients and servers of tests running at the same time cannot take it
// before the program binds it.
inline std::uint16_t unusedLoopbackPort() {
    unsigned systemLow = 32768, systemHigh = 60999;
    // If the file cannot be opened, the extraction leaves both values as they are and the defaults
    // stand.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> systemLow >> systemHigh;
    const bool below = systemLow > 20000;
    // A system range of 32768 to 60999 gives picks from 10000 to 32767; one of 15000 to 60999
    // leaves too little room below, so picks come from 61000 to 65535.
    const unsigned first = below ? 10000 : systemHigh + 1, last = below ? systemLow - 1 : 65535;
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<unsigned> pick(first, last);
    asio::io_context io;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<std::uint16_t>(pick(random));
        asio::error_code error;
        // Both sockets live for one attempt, so returning closes them and frees the port for the
        // program. A port counts only when both binds succeed while the two sockets are open
        // together.
        asio::ip::tcp::acceptor tcp(io);
        tcp.open(asio::ip::tcp::v4(), error);
        if (!error) tcp.bind({asio::ip::address_v4::loopback(), port}, error);
        asio::ip::udp::socket udp(io);
        if (!error) udp.open(asio::ip::udp::v4(), error);
        if (!error) udp.bind({asio::ip::address_v4::loopback(), port}, error);
        if (!error) return port;
    }
    throw std::runtime_error("no unused loopback port");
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
        // Started last, because the coroutine reads the members set above. The acceptor already
        // listens, so a client may connect as soon as the factory returns.
        asio::co_spawn(server->runtime_.executor(), server->acceptLoop(), asio::detached);
        return server;
    }

    static std::unique_ptr<CannedLoopbackServer> udp(DatagramReply datagramReply) {
        std::unique_ptr<CannedLoopbackServer> server(new CannedLoopbackServer());
        // Must hold a function: calling an empty std::function throws, which would end the
        // datagram loop.
        server->datagramReply_ = std::move(datagramReply);
        server->udp_.emplace(server->runtime_.context(),
                             asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
        server->port_ = server->udp_->local_endpoint().port();
        asio::co_spawn(server->runtime_.executor(), server->datagramLoop(), asio::detached);
        return server;
    }

    // Runs before the members are destroyed, because suspended coroutines still refer to them.
    ~CannedLoopbackServer() { runtime_.shutdown(); }

    std::uint16_t port() const { return port_; }

private:
    CannedLoopbackServer() : runtime_("canned.server", 1), tlsContext_(asio::ssl::context::tls_server) {}

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            asio::ip::tcp::socket socket = co_await acceptor_->async_accept(asio::use_awaitable);
            // A coroutine per connection keeps a silent one from holding up the next accept.
            asio::co_spawn(runtime_.executor(), answer(std::move(socket)), asio::detached);
        }
    }

    template <typename Stream> asio::awaitable<void> exchange(Stream& stream) {
        std::string request;
        char buffer[4096];
        // The blank line may arrive split over two reads, so the search covers everything received
        // so far. A client that closes early makes the read throw, which ends up in the handler in
        // answer().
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
                // Set on this connection's own handle rather than the shared context, and before
                // the handshake that needs it.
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
            // Cut to the received length so that the callback sees the datagram alone, not the
            // rest of the buffer.
            buffer.resize(size);
            if (auto answer = datagramReply_(buffer)) {
                co_await udp_->async_send_to(asio::buffer(*answer), from, asio::use_awaitable);
            }
        }
    }

    // Declared first and so destroyed last, since the acceptor and the UDP socket belong to its
    // context.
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
