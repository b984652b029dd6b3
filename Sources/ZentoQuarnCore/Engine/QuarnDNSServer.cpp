#include "ZentoQuarnCore/Engine/QuarnDNSServer.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/DatagramBatch.hpp"
#include "Platform/ProcessorCount.hpp"
#include "Platform/SharedSocket.hpp"
#include "Platform/SystemError.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <optional>

namespace zentoquarn {

namespace {

// Reported latencies never go below this many milliseconds.
constexpr double kMinimumLatencyMs = 0.05;
constexpr unsigned kRuntimeThreads = 2;
constexpr std::size_t kLargestDatagram = 65536;
constexpr std::size_t kDatagramsPerTurn = 64;

const auto kLoopback = asio::ip::make_address_v4("127.0.0.1");

std::string describe(const asio::ip::address& address, std::uint16_t port) {
    return address.to_string() + ":" + std::to_string(port);
}

} // namespace

// One descriptor of the port's UDP socket, read from and answered on a
// strand of its own.
struct QuarnDNSServer::UDPListener {
    explicit UDPListener(platform::ServerRuntime& runtime) : strand(runtime.makeStrand()), socket(strand) {}

    platform::ServerRuntime::Strand strand;
    asio::ip::udp::socket socket;
    std::atomic<std::uint64_t> answered{0};
};

struct QuarnDNSServer::Listeners {
    explicit Listeners(platform::ServerRuntime& runtime) : strand(runtime.makeStrand()) {}

    platform::ServerRuntime::Strand strand; // the TCP listener's queue
    std::vector<std::unique_ptr<UDPListener>> udp;
    std::shared_ptr<QuarnLoopbackAcceptor> tcp; // absent until it listens
    bool udpReady = false;
    bool tcpReady = false;

    std::uint16_t udpPort() const {
        asio::error_code ignored;
        return udp.empty() ? 0 : udp.front()->socket.local_endpoint(ignored).port();
    }
};

QuarnDNSServer::QuarnDNSServer(std::vector<std::string> configuredTLDs, unsigned udpReaders)
    : udpReaderCount_(udpReaders != 0 ? udpReaders : platform::usableProcessorCount()),
      runtime_(std::string(ProductIdentity::reverseDNSPrefix) + "dns", std::max(kRuntimeThreads, udpReaderCount_)) {
    state_.configuredTLDs = std::make_shared<const std::vector<std::string>>(std::move(configuredTLDs));
}

QuarnDNSServer::~QuarnDNSServer() {
    closeListeners(false);
    runtime_.shutdown();
}

void QuarnDNSServer::setCallbacks(QueryCallback onQuery, StatusCallback onStatusChanged) {
    std::lock_guard lock(stateLock_);
    state_.onQuery = std::move(onQuery);
    state_.onStatusChanged = std::move(onStatusChanged);
}

void QuarnDNSServer::updateConfiguredTLDs(std::vector<std::string> tlds) {
    if (tlds.empty()) {
        tlds.emplace_back(ZentoQuarnSettings::defaultTLD);
    }
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(tlds));
    std::lock_guard lock(stateLock_);
    state_.configuredTLDs = std::move(shared);
}

QuarnDNSRuntimeStatus QuarnDNSServer::currentStatus() const {
    std::lock_guard lock(stateLock_);
    return state_.status;
}

void QuarnDNSServer::publish(const QuarnDNSRuntimeStatus& status) {
    StatusCallback callback;
    {
        std::lock_guard lock(stateLock_);
        state_.status = status;
        callback = state_.onStatusChanged;
    }
    if (callback) {
        callback(status);
    }
}

void QuarnDNSServer::start(std::uint16_t port) {
    stop();

    auto listeners = std::make_shared<Listeners>(runtime_);
    asio::error_code error;
    {
        // Whether sockets can be created at all; the listening ones are made when binding.
        asio::ip::udp::socket udpProbe(runtime_.context());
        udpProbe.open(asio::ip::udp::v4(), error);
        asio::ip::tcp::socket tcpProbe(runtime_.context());
        if (!error) tcpProbe.open(asio::ip::tcp::v4(), error);
    }
    if (error) {
        // Nothing could even be created: nothing listens.
        QuarnDNSRuntimeStatus failed;
        failed.listeningPort = port;
        failed.lastError = error.message();
        failed.lastErrorCode = platform::inSystemCategory(error);
        publish(failed);
        return;
    }
    {
        std::lock_guard lock(listenerLock_);
        listeners_ = listeners;
    }

    // With port 0 one port must serve both transports, as resolvers expect:
    // the TCP listener takes the port UDP got, and when another program holds
    // that port for TCP, both try again on a new port. Only after that fails
    // repeatedly does TCP take a free port of its own.
    constexpr int kSharedPortAttempts = 16;
    // The TCP listener is ours alone, as every listener of the servers is.
    auto listenTCP = [&](std::uint16_t tcpPort) -> asio::error_code {
        listeners->tcp.reset();
        try {
            listeners->tcp = std::make_shared<QuarnLoopbackAcceptor>(listeners->strand, kLoopback, tcpPort);
        } catch (const std::system_error& failure) {
            return failure.code();
        }
        return {};
    };
    asio::error_code udpError;
    asio::error_code tcpError;
    std::uint16_t udpPort = 0;
    for (int attempt = 0; attempt < (port == 0 ? kSharedPortAttempts : 1); ++attempt) {
        udpError = bindUDP(*listeners, port);
        udpPort = !udpError ? listeners->udpPort() : 0;
        tcpError = listenTCP(port == 0 && udpPort != 0 ? udpPort : port);
        if (!tcpError || port != 0 || udpPort == 0) {
            break;
        }
    }
    listeners->udpReady = !udpError;
    if (tcpError && port == 0 && udpPort != 0) {
        tcpError = listenTCP(0);
    }
    listeners->tcpReady = !tcpError;

    reportListenerState(Transport::udp, listeners->udpReady ? ListenerState::ready : ListenerState::failed, port,
                        udpError.message(), udpError);
    reportListenerState(Transport::tcp, listeners->tcpReady ? ListenerState::ready : ListenerState::failed, port,
                        tcpError.message(), tcpError);

    if (listeners->udpReady) {
        for (const auto& udp : listeners->udp) {
            asio::co_spawn(udp->strand, serveUDP(listeners, *udp), asio::detached);
        }
    }
    if (listeners->tcpReady) {
        // Each connection runs on a strand of its own, so TCP queries are
        // answered in parallel. A shortage of descriptors only pauses the
        // listener; a listener that can no longer accept reports it.
        auto onConnection = [this](asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer) {
            asio::co_spawn(runtime_.makeStrand(), serveTCPConnection(std::move(socket), peer), asio::detached);
        };
        auto onFailure = [this, port](const std::string& failure) {
            reportListenerState(Transport::tcp, ListenerState::failed, port, failure);
        };
        listeners->tcp->start(std::move(onConnection), std::move(onFailure));
    }
}

void QuarnDNSServer::reportListenerState(Transport transport, ListenerState state, std::uint16_t requestedPort,
                                         const std::string& error, std::error_code code) {
    std::uint16_t actualPort = requestedPort;
    {
        std::lock_guard lock(listenerLock_);
        if (listeners_) {
            const std::uint16_t udpPort = listeners_->udpReady ? listeners_->udpPort() : 0;
            const std::uint16_t tcpPort = listeners_->tcpReady ? listeners_->tcp->port() : 0;
            actualPort = udpPort != 0 ? udpPort : (tcpPort != 0 ? tcpPort : requestedPort);
        }
    }

    QuarnDNSRuntimeStatus status;
    StatusCallback callback;
    {
        std::lock_guard lock(stateLock_);
        bool& active = transport == Transport::udp ? state_.status.udpActive : state_.status.tcpActive;
        if (state == ListenerState::ready) {
            active = true;
            state_.status.lastError.reset();
            state_.status.lastErrorCode.clear();
        } else {
            active = false;
            state_.status.lastError = "DNS Port " + std::to_string(requestedPort) + ": " + error;
            state_.status.lastErrorCode = platform::inSystemCategory(code);
        }
        state_.status.isRunning = state_.status.udpActive || state_.status.tcpActive;
        state_.status.listeningPort = actualPort;
        status = state_.status;
        callback = state_.onStatusChanged;
    }
    if (callback) {
        callback(status);
    }
}

void QuarnDNSServer::stop() {
    closeListeners(true);
}

void QuarnDNSServer::closeListeners(bool report) {
    std::shared_ptr<Listeners> listeners;
    {
        std::lock_guard lock(listenerLock_);
        listeners = std::move(listeners_);
    }
    if (listeners) {
        // Each socket belongs to its strand; close it there and wait, so that
        // the port is free again when this returns.
        const auto closeOn = [](const platform::ServerRuntime::Strand& strand, const std::function<void()>& close) {
            if (strand.running_in_this_thread()) {
                close();
                return;
            }
            std::promise<void> closed;
            asio::dispatch(strand, [&] {
                close();
                closed.set_value();
            });
            closed.get_future().wait();
        };
        for (const auto& udp : listeners->udp) {
            closeOn(udp->strand, [&] {
                asio::error_code ignored;
                udp->socket.close(ignored);
            });
        }
        if (listeners->tcp) listeners->tcp->close();
    }
    if (!report) {
        return;
    }
    QuarnDNSRuntimeStatus stopped;
    {
        std::lock_guard lock(stateLock_);
        stopped.listeningPort = state_.status.listeningPort;
        stopped.queryCount = state_.status.queryCount;
    }
    publish(stopped);
}

// One socket holds the port, bound without any option that would let another
// socket share it, so no other program can take some of its queries; each
// worker reads it through a descriptor of its own. Datagrams wait in the one
// queue of the socket and whichever worker is free takes the next.
asio::error_code QuarnDNSServer::bindUDP(Listeners& listeners, std::uint16_t port) {
    listeners.udp.clear();
    asio::error_code error;
    for (unsigned index = 0; index < udpReaderCount_; ++index) {
        auto udp = std::make_unique<UDPListener>(runtime_);
        if (listeners.udp.empty()) {
            udp->socket.open(asio::ip::udp::v4(), error);
            if (!error) udp->socket.bind(asio::ip::udp::endpoint(kLoopback, port), error);
        } else {
            error = platform::shareSocket(listeners.udp.front()->socket, udp->socket);
        }
        // Receives and sends never block the strand: an empty queue ends a
        // batch, and a reply that does not fit the socket buffer is dropped,
        // as any datagram may be; the client asks again.
        if (!error) udp->socket.non_blocking(true, error);
        if (error) {
            listeners.udp.clear();
            return error;
        }
        listeners.udp.push_back(std::move(udp));
    }
    return error;
}

std::vector<std::uint64_t> QuarnDNSServer::udpAnswersByReader() const {
    std::shared_ptr<Listeners> listeners;
    {
        std::lock_guard lock(listenerLock_);
        listeners = listeners_;
    }
    std::vector<std::uint64_t> counts;
    if (!listeners || !listeners->udpReady) return counts;
    for (const auto& udp : listeners->udp) counts.push_back(udp->answered.load(std::memory_order_relaxed));
    return counts;
}

platform::Bytes QuarnDNSServer::handleQueryPacket(std::span<const std::uint8_t> query,
                                                  const std::string& clientAddress) {
    return answer(query, [&] { return clientAddress; });
}

platform::Bytes QuarnDNSServer::answer(std::span<const std::uint8_t> query,
                                       const std::function<std::string()>& describeClient) {
    std::shared_ptr<const std::vector<std::string>> tlds;
    QueryCallback onQuery;
    {
        std::lock_guard lock(stateLock_);
        tlds = state_.configuredTLDs;
        onQuery = state_.onQuery;
    }
    // The record of a query is built only for a listener: its id and clock
    // reads are not free.
    const auto began = onQuery ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    QuarnDNSBuildResult result = QuarnDNSWireCodec::buildResponse(query, *tlds, answerTTL);

    StatusCallback onStatusChanged;
    QuarnDNSRuntimeStatus status;
    {
        std::lock_guard lock(stateLock_);
        ++state_.status.queryCount;
        status = state_.status;
        onStatusChanged = state_.onStatusChanged;
    }
    if (onQuery) {
        const double latencyMs =
            std::max(kMinimumLatencyMs,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        onQuery(DNSQueryRecord{platform::UUID(), std::chrono::system_clock::now(), result.domain, result.recordType,
                               result.answerSummary, result.matchedLocalTLD, latencyMs, describeClient()});
    }
    if (onStatusChanged) {
        onStatusChanged(status);
    }
    return std::move(result.responseData);
}

// Waits until datagrams are there, then answers those already queued
// without going back to the reactor for each one: under load that is most of
// them, taken in one system call and answered in one. The batch is bounded so
// that the strand's other work gets its turn. `listeners` keeps `udp` alive
// while this runs.
asio::awaitable<void> QuarnDNSServer::serveUDP(std::shared_ptr<Listeners> listeners, UDPListener& udp) {
    const auto keepAlive = std::move(listeners);
    platform::DatagramBatch batch(kDatagramsPerTurn, kLargestDatagram);
    // One reply per datagram of a batch; reserved, so that the replies queued
    // in `batch` stay where they are until sent.
    std::vector<platform::Bytes> replies;
    replies.reserve(kDatagramsPerTurn);
    auto& socket = udp.socket;
    for (;;) {
        auto [waitError] = co_await socket.async_wait(asio::socket_base::wait_read, platform::kAsTuple);
        if (!socket.is_open() || waitError == asio::error::operation_aborted) {
            co_return;
        }
        std::size_t failures = 0;
        for (;;) {
            std::error_code error;
            const std::size_t count = batch.receive(socket.native_handle(), error);
            // A receive error (one reported for an earlier reply, for
            // example) is used up by being reported: datagrams may still be
            // queued behind it. One that stays is not retried without end.
            if (error) {
                if (++failures >= kDatagramsPerTurn) {
                    break;
                }
                continue;
            }
            if (count == 0) {
                break;
            }
            replies.clear();
            for (std::size_t index = 0; index < count; ++index) {
                // Too short to be a query, or a response (answering it could
                // start a loop between two servers): no reply, nothing counted.
                const std::span<const std::uint8_t> datagram = batch.datagram(index);
                if (datagram.size() < QuarnDNSWireCodec::headerLength || QuarnDNSWireCodec::isResponse(datagram)) {
                    continue;
                }
                const asio::ip::udp::endpoint& sender = batch.sender(index);
                replies.push_back(answer(datagram, [&] { return describe(sender.address(), sender.port()); }));
                // Counted before it leaves, so that whoever reads the reply
                // also reads it counted.
                udp.answered.fetch_add(1, std::memory_order_relaxed);
                batch.reply(index, replies.back());
            }
            batch.sendReplies(socket.native_handle());
            // A batch short of the bound emptied the queue: the next datagram
            // wakes the wait. A full one may have left some queued, which no
            // wake-up announces again: they are taken after the strand's
            // other work has had its turn.
            if (count < kDatagramsPerTurn) {
                break;
            }
            co_await asio::post(socket.get_executor(), asio::use_awaitable);
            if (!socket.is_open()) {
                co_return;
            }
        }
    }
}

// Queries framed by a two-byte length, answered in order for as long as
// the client sends them (RFC 7766: a client may pipeline several on one
// connection). Each query must arrive, and its reply be taken, within the
// exchange time-out of the previous one, so an idle or slow client cannot hold
// the connection; anything out of bounds closes it without a reply.
asio::awaitable<void> QuarnDNSServer::serveTCPConnection(asio::ip::tcp::socket accepted,
                                                        asio::ip::tcp::endpoint peer) {
    auto socket = std::make_shared<asio::ip::tcp::socket>(std::move(accepted));
    asio::error_code ignored;
    const std::string clientAddress = describe(peer.address(), peer.port());

    // One timer for the whole connection, moved on after every reply; moving
    // it aborts the wait before. It fires on the connection's strand, where
    // the socket's operations run.
    asio::steady_timer deadline(co_await asio::this_coro::executor);
    std::vector<std::uint8_t> query;
    for (;;) {
        deadline.expires_after(tcpExchangeTimeout);
        deadline.async_wait([socket](const asio::error_code& error) {
            if (!error) {
                asio::error_code closeError;
                socket->close(closeError);
            }
        });
        std::array<std::uint8_t, 2> prefix{};
        auto [prefixError, prefixSize] = co_await asio::async_read(*socket, asio::buffer(prefix), platform::kAsTuple);
        const std::size_t length = static_cast<std::size_t>(prefix[0]) << 8 | prefix[1];
        if (prefixError || prefixSize != prefix.size() || length < minTCPQueryBytes || length > maxTCPQueryBytes) {
            break;
        }
        query.resize(length);
        auto [queryError, querySize] = co_await asio::async_read(*socket, asio::buffer(query), platform::kAsTuple);
        if (queryError || querySize != length) {
            break;
        }
        if (QuarnDNSWireCodec::isResponse(query)) {
            continue; // not a question: nothing to answer, the connection goes on
        }
        const platform::Bytes reply = handleQueryPacket(query, clientAddress);
        const std::size_t replyLength = std::min<std::size_t>(reply.size(), 0xFFFF);
        const std::array<std::uint8_t, 2> replyPrefix{static_cast<std::uint8_t>(replyLength >> 8),
                                                      static_cast<std::uint8_t>(replyLength)};
        const std::array<asio::const_buffer, 2> message{asio::buffer(replyPrefix), asio::buffer(reply)};
        auto [writeError, written] = co_await asio::async_write(*socket, message, platform::kAsTuple);
        if (writeError) {
            break;
        }
    }
    deadline.cancel();
    socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
}

} // namespace zentoquarn
