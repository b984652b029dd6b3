// QuarnHTTPServer: configuration, status and the listeners.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/ProcessorCount.hpp"
#include "Platform/ServerRuntime.hpp"
#include "Platform/SocketErrors.hpp"
#include "Platform/SystemError.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

namespace zentoquarn {

namespace {

// How long `shutdown` lets the connections it closed wind down.
constexpr auto kShutdownGrace = std::chrono::seconds(2);

constexpr const char* kLoopbackV4 = "127.0.0.1";
constexpr const char* kLoopbackV6 = "::1";

} // namespace

std::shared_ptr<QuarnHTTPServer> QuarnHTTPServer::make(std::shared_ptr<QuarnTLSManager> tlsManager,
                                                       unsigned workerThreads,
                                                       std::shared_ptr<PHPWorkerPool> phpPool) {
    return std::make_shared<QuarnHTTPServer>(Token{}, std::move(tlsManager), workerThreads, std::move(phpPool));
}

QuarnHTTPServer::QuarnHTTPServer(Token, std::shared_ptr<QuarnTLSManager> tlsManager, unsigned workerThreads,
                                 std::shared_ptr<PHPWorkerPool> phpPool)
    : tlsManager_(std::move(tlsManager)), phpPool_(std::move(phpPool)) {
    const unsigned count = workerThreads != 0 ? workerThreads : platform::usableProcessorCount();
    for (unsigned i = 0; i < count; ++i) {
        workers_.push_back(std::make_shared<platform::ServerRuntime>(std::string(workerQueueLabel), 1));
    }
    certificateRuntime_ = std::make_shared<platform::ServerRuntime>("com.kelvane.zentoquarn.http.certs", 2);
}

QuarnHTTPServer::~QuarnHTTPServer() { shutdown(); }

QuarnHTTPServer::SessionShard& QuarnHTTPServer::shardOf(std::array<SessionShard, sessionShardCount>& shards,
                                                          const QuarnConnectionIO* key) {
    // Connection objects are far apart in memory: the bits above an
    // allocation's size spread them evenly.
    return shards[(reinterpret_cast<std::uintptr_t>(key) >> 8) % sessionShardCount];
}

QuarnHTTPServer::SessionRegistration::SessionRegistration(QuarnHTTPServer& server,
                                                          const std::shared_ptr<QuarnConnectionIO>& io)
    : server_(server), key_(io.get()) {
    bool closing = false;
    {
        SessionShard& shard = shardOf(server_.sessionShards_, key_);
        std::lock_guard lock(shard.lock);
        shard.sessions.emplace(key_, io);
        // Read under the shard's lock: a shutdown that set it before taking
        // this lock is seen here, and one after it finds this connection.
        closing = server_.shuttingDown_.load();
    }
    if (closing) io->abort();
}

QuarnHTTPServer::SessionRegistration::~SessionRegistration() {
    SessionShard& shard = shardOf(server_.sessionShards_, key_);
    {
        std::lock_guard lock(shard.lock);
        shard.sessions.erase(key_);
    }
    shard.ended.notify_all();
}

std::size_t QuarnHTTPServer::openConnectionCount() {
    std::size_t count = 0;
    for (SessionShard& shard : sessionShards_) {
        std::lock_guard lock(shard.lock);
        count += shard.sessions.size();
    }
    return count;
}

void QuarnHTTPServer::shutdown() {
    stop();
    // Every open connection is closed on its own thread, and its coroutine
    // winds down there; one still busy after the grace time (minting a
    // certificate, say) ends when its thread stops. A reply under way is
    // cut, so no connection is sealed with a close alert.
    shuttingDown_ = true;
    for (SessionShard& shard : sessionShards_) {
        std::lock_guard lock(shard.lock);
        for (const auto& [key, session] : shard.sessions) {
            if (const auto io = session.lock()) io->abort();
        }
    }
    const auto graceEnds = Clock::now() + kShutdownGrace;
    for (SessionShard& shard : sessionShards_) {
        std::unique_lock lock(shard.lock);
        shard.ended.wait_until(lock, graceEnds, [&] { return shard.sessions.empty(); });
    }
    // Stopping a runtime drops what its threads still had to do: the
    // connections' coroutines end there, with their sockets. The
    // certificate runtime first, so that no minting finishes into a
    // connection that is already gone.
    certificateRuntime_->shutdown();
    for (const auto& worker : workers_) worker->shutdown();
}

void QuarnHTTPServer::setCallbacks(RequestLogCallback onRequestLogged, StatusCallback onStatusChanged) {
    onRequestLogged_.store(std::make_shared<const RequestLogCallback>(std::move(onRequestLogged)));
    onStatusChanged_.store(std::make_shared<const StatusCallback>(std::move(onStatusChanged)));
}

void QuarnHTTPServer::updateRoutingTable(std::vector<LocalSite> sites, std::vector<std::string> configuredTLDs,
                                         bool portBridgeActive, bool autoRedirectHTTPToHTTPS,
                                         bool includeHSTSHeader) {
    routes_.store(std::make_shared<const QuarnRouteTable>(std::move(sites), std::move(configuredTLDs),
                                                          portBridgeActive, autoRedirectHTTPToHTTPS,
                                                          includeHSTSHeader));
}

QuarnHTTPRuntimeStatus QuarnHTTPServer::currentStatus() const {
    std::lock_guard lock(stateLock_);
    return state_.status;
}

QuarnHTTPServer::ServingPorts QuarnHTTPServer::servingPorts() const {
    const std::uint64_t packed = servingPorts_.load(std::memory_order_acquire);
    return ServingPorts{static_cast<std::uint16_t>(packed & 0xFFFF), static_cast<std::uint16_t>((packed >> 16) & 0xFFFF),
                        ((packed >> 32) & 1) != 0};
}

void QuarnHTTPServer::noteServingPorts(const QuarnHTTPRuntimeStatus& status) {
    servingPorts_.store(std::uint64_t{status.httpPort} | (std::uint64_t{status.httpsPort} << 16) |
                            (std::uint64_t{status.httpsRunning} << 32),
                        std::memory_order_release);
}

void QuarnHTTPServer::publishStatus(const QuarnHTTPRuntimeStatus& status) {
    {
        std::lock_guard lock(stateLock_);
        state_.status = status;
        noteServingPorts(status);
    }
    const std::shared_ptr<const StatusCallback> callback = onStatusChanged_.load();
    if (callback && *callback) (*callback)(status);
}

QuarnHTTPServer::ListenerGroup QuarnHTTPServer::makeListeners(asio::ip::address address, std::uint16_t port) {
    std::vector<asio::any_io_executor> queues;
    queues.reserve(workers_.size());
    for (const auto& worker : workers_) queues.emplace_back(worker->executor());
    return QuarnLoopbackAcceptor::bindPerQueue(queues, address, port);
}

void QuarnHTTPServer::startListeners(const ListenerGroup& listeners, Side serves,
                                     std::optional<Side> reportsFailureAs, std::uint16_t requestedPort) {
    for (const auto& listener : listeners) {
        // The handlers run on the listener's worker thread, which `shutdown`
        // joins before the server goes away, and `stop` clears them first:
        // `this` outlives every call.
        auto onConnection = [this, serves](asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer) {
            // The connection's coroutine runs on the worker that accepted it,
            // on the executor its connection wrapper shares, so its reads and
            // writes need no hop. A worker has one thread, so that executor
            // already runs one handler at a time: a strand on top would only
            // add a queue and a lock to every completion.
            const auto executor = socket.get_executor();
            asio::co_spawn(executor, runSession(std::move(socket), peer, serves), asio::detached);
        };
        QuarnLoopbackAcceptor::FailureHandler onFailure;
        if (reportsFailureAs) {
            onFailure = [this, side = *reportsFailureAs, requestedPort](const std::string& error) {
                handleListenerState(error, side, requestedPort);
            };
        }
        listener->start(std::move(onConnection), std::move(onFailure));
    }
}

QuarnHTTPServer::ListenerGroup QuarnHTTPServer::makeIPv6Twins(std::uint16_t port) {
    // Each twin on ::1 is left out only where the system has no IPv6. A
    // program already listening on ::1 at the port makes the port taken: it
    // would get every client that tries ::1 first (as "localhost" does, and
    // as names our DNS answers do).
    if (port == 0) return {};
    try {
        return makeListeners(asio::ip::make_address(kLoopbackV6), port);
    } catch (const std::system_error& error) {
        if (platform::isIPv6Unavailable(error.code())) return {};
        throw;
    }
}

void QuarnHTTPServer::start(std::uint16_t httpPort, std::optional<std::uint16_t> httpsPort, bool enableHTTPS) {
    stop();

    const auto loopbackV4 = asio::ip::make_address(kLoopbackV4);
    ListenerGroup http;
    ListenerGroup httpTwins;
    std::optional<std::string> httpFailure;
    std::error_code httpFailureCode;
    try {
        http = makeListeners(loopbackV4, httpPort);
        httpTwins = makeIPv6Twins(httpPort);
    } catch (const std::system_error& error) {
        http.clear();
        httpFailure = error.code().message();
        httpFailureCode = error.code();
    }
    ListenerGroup https;
    ListenerGroup httpsTwins;
    std::optional<std::string> httpsFailure;
    std::error_code httpsFailureCode;
    const bool servesHTTPS = enableHTTPS && httpsPort;
    if (servesHTTPS) {
        try {
            https = makeListeners(loopbackV4, *httpsPort);
            httpsTwins = makeIPv6Twins(*httpsPort);
        } catch (const std::system_error& error) {
            https.clear();
            httpsFailure = error.code().message();
            httpsFailureCode = error.code();
        }
    }
    {
        std::lock_guard lock(listenerLock_);
        httpListeners_ = http;
        httpIPv6Listeners_ = httpTwins;
        httpsListeners_ = https;
        httpsIPv6Listeners_ = httpsTwins;
    }
    handleListenerState(httpFailure, Side::http, httpPort, httpFailureCode);
    if (servesHTTPS) handleListenerState(httpsFailure, Side::https, *httpsPort, httpsFailureCode);
    startListeners(http, Side::http, Side::http, httpPort);
    startListeners(httpTwins, Side::http, std::nullopt, httpPort);
    startListeners(https, Side::https, Side::https, httpsPort.value_or(0));
    startListeners(httpsTwins, Side::https, std::nullopt, httpsPort.value_or(0));
}

std::error_code QuarnHTTPServer::moveHTTPS(std::optional<std::uint16_t> httpsPort) {
    ListenerGroup https;
    ListenerGroup twins;
    std::error_code failure;
    if (httpsPort) {
        try {
            https = makeListeners(asio::ip::make_address(kLoopbackV4), *httpsPort);
            twins = makeIPv6Twins(*httpsPort);
        } catch (const std::system_error& error) {
            https.clear();
            failure = error.code();
        }
    }
    // Read before the listener lock: the two locks are never held together.
    const bool wasServing = currentStatus().httpsRunning;
    ListenerGroup former[2];
    {
        std::lock_guard lock(listenerLock_);
        // Serving beats not serving: a port that cannot be had changes nothing.
        if (failure && wasServing && !httpsListeners_.empty()) return platform::inSystemCategory(failure);
        former[0] = std::exchange(httpsListeners_, https);
        former[1] = std::exchange(httpsIPv6Listeners_, twins);
    }
    for (const auto& group : former) {
        for (const auto& listener : group) listener->close();
    }
    if (!httpsPort) {
        QuarnHTTPRuntimeStatus status = currentStatus();
        status.httpsRunning = false;
        publishStatus(status);
        return {};
    }
    handleListenerState(failure ? std::optional(failure.message()) : std::nullopt, Side::https, *httpsPort, failure);
    startListeners(https, Side::https, Side::https, *httpsPort);
    startListeners(twins, Side::https, std::nullopt, *httpsPort);
    return platform::inSystemCategory(failure);
}

void QuarnHTTPServer::stop() {
    ListenerGroup taken[4];
    {
        std::lock_guard lock(listenerLock_);
        taken[0] = std::exchange(httpListeners_, {});
        taken[1] = std::exchange(httpsListeners_, {});
        taken[2] = std::exchange(httpIPv6Listeners_, {});
        taken[3] = std::exchange(httpsIPv6Listeners_, {});
    }
    // Closing clears the handlers first: nothing reaches us afterwards.
    for (const auto& group : taken) {
        for (const auto& listener : group) listener->close();
    }
    QuarnHTTPRuntimeStatus stopped;
    {
        std::lock_guard lock(stateLock_);
        stopped.httpPort = state_.status.httpPort;
        stopped.httpsPort = state_.status.httpsPort;
    }
    publishStatus(stopped);
}

void QuarnHTTPServer::setClientLimits(const ClientLimits& limits) {
    std::lock_guard lock(limitsLock_);
    limits_ = limits;
}

QuarnHTTPServer::ClientLimits QuarnHTTPServer::clientLimits() const {
    std::lock_guard lock(limitsLock_);
    return limits_;
}

void QuarnHTTPServer::handleListenerState(std::optional<std::string> error, Side side, std::uint16_t requestedPort,
                                          std::error_code code) {
    std::uint16_t boundHTTP = 0;
    std::uint16_t boundHTTPS = 0;
    {
        std::lock_guard lock(listenerLock_);
        boundHTTP = !httpListeners_.empty() ? httpListeners_.front()->port() : (side == Side::http ? requestedPort : 0);
        boundHTTPS =
            !httpsListeners_.empty() ? httpsListeners_.front()->port() : (side == Side::https ? requestedPort : 0);
    }

    QuarnHTTPRuntimeStatus status;
    {
        std::lock_guard lock(stateLock_);
        status = state_.status;
        bool& running = side == Side::http ? status.httpRunning : status.httpsRunning;
        running = !error;
        if (error) {
            status.lastError = std::string(side == Side::http ? "HTTP" : "HTTPS") + " port " +
                               std::to_string(requestedPort) + ": " + *error;
            status.lastErrorCode = platform::inSystemCategory(code);
        } else {
            status.lastError.reset();
            status.lastErrorCode.clear();
        }
        if (boundHTTP != 0) status.httpPort = boundHTTP;
        if (boundHTTPS != 0) status.httpsPort = boundHTTPS;
        state_.status = status;
        noteServingPorts(status);
    }
    const std::shared_ptr<const StatusCallback> callback = onStatusChanged_.load();
    if (callback && *callback) (*callback)(status);
}

} // namespace zentoquarn
