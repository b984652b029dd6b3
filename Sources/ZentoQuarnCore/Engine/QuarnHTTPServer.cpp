// QuarnHTTPServer: configuration, status and the listeners.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/ProcessorCount.hpp"
#include "Platform/ServerRuntime.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zentoquarn {

namespace {

// How long `shutdown` lets the connections it closed wind down.
constexpr auto kShutdownGrace = std::chrono::seconds(2);

} // namespace

std::shared_ptr<QuarnHTTPServer> QuarnHTTPServer::make(std::shared_ptr<QuarnTLSManager> tlsManager,
                                                       unsigned workerThreads,
                                                       std::shared_ptr<PHPWorkerPool> phpPool) {
    return std::make_shared<QuarnHTTPServer>(Token{}, std::move(tlsManager), workerThreads, std::move(phpPool));
}

QuarnHTTPServer::QuarnHTTPServer(Token, std::shared_ptr<QuarnTLSManager> tlsManager, unsigned workerThreads,
                                 std::shared_ptr<PHPWorkerPool> phpPool)
    : tlsManager_(std::move(tlsManager)), phpPool_(std::move(phpPool)),
      runtime_(std::make_shared<platform::ServerRuntime>(std::string(listenerQueueLabel), 1)),
      listenerQueue_(runtime_->makeStrand()) {
    const unsigned count = workerThreads != 0 ? workerThreads : platform::usableProcessorCount();
    for (unsigned i = 0; i < count; ++i) {
        workers_.push_back(std::make_shared<platform::ServerRuntime>(std::string(workerQueueLabel), 1));
    }
    certificateRuntime_ = std::make_shared<platform::ServerRuntime>("com.kelvane.zentoquarn.http.certs", 2);
}

QuarnHTTPServer::~QuarnHTTPServer() { shutdown(); }

QuarnHTTPServer::SessionRegistration::SessionRegistration(QuarnHTTPServer& server,
                                                          const std::shared_ptr<QuarnConnectionIO>& io)
    : server_(server), key_(io.get()) {
    bool closing = false;
    {
        std::lock_guard lock(server_.sessionsLock_);
        server_.sessions_.emplace(key_, io);
        closing = server_.shuttingDown_;
    }
    if (closing) io->cancel();
}

QuarnHTTPServer::SessionRegistration::~SessionRegistration() {
    {
        std::lock_guard lock(server_.sessionsLock_);
        server_.sessions_.erase(key_);
    }
    server_.sessionsEnded_.notify_all();
}

void QuarnHTTPServer::shutdown() {
    stop();
    // Every open connection is closed on its own thread, and its coroutine
    // winds down there; one still busy after the grace time (minting a
    // certificate, say) ends when its thread stops.
    {
        std::unique_lock lock(sessionsLock_);
        shuttingDown_ = true;
        for (const auto& [key, session] : sessions_) {
            if (const auto io = session.lock()) io->cancel();
        }
        sessionsEnded_.wait_for(lock, kShutdownGrace, [this] { return sessions_.empty(); });
    }
    // Stopping a runtime drops what its threads still had to do: the
    // connections' coroutines end there, with their sockets. The
    // certificate runtime first, so that no minting finishes into a
    // connection that is already gone.
    certificateRuntime_->shutdown();
    runtime_->shutdown();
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
                                                          includeHSTSHeader),
                  std::memory_order_release);
}

QuarnHTTPRuntimeStatus QuarnHTTPServer::currentStatus() const {
    std::lock_guard lock(stateLock_);
    return state_.status;
}

void QuarnHTTPServer::publishStatus(const QuarnHTTPRuntimeStatus& status) {
    {
        std::lock_guard lock(stateLock_);
        state_.status = status;
    }
    const std::shared_ptr<const StatusCallback> callback = onStatusChanged_.load();
    if (callback && *callback) (*callback)(status);
}

std::shared_ptr<QuarnLoopbackAcceptor> QuarnHTTPServer::makeListener(asio::ip::address address, std::uint16_t port) {
    return std::make_shared<QuarnLoopbackAcceptor>(listenerQueue_, address, port);
}

void QuarnHTTPServer::startListener(QuarnLoopbackAcceptor& listener, Side serves, std::optional<Side> reportsFailureAs,
                                    std::uint16_t requestedPort) {
    // The chooser owns what it hands out, so it never reaches into a server
    // that is going away.
    auto chooseContext = [workers = workers_, next = std::make_shared<std::atomic<std::size_t>>(0)]() -> asio::io_context& {
        return workers[next->fetch_add(1, std::memory_order_relaxed) % workers.size()]->context();
    };
    // The handlers run on the server's own listener thread, which `shutdown`
    // joins before the server goes away, and `stop` clears them first: `this`
    // outlives every call.
    auto onConnection = [this, serves](asio::ip::tcp::socket socket) {
        // The connection's coroutine runs on its worker's own executor, which
        // its connection wrapper shares, so its reads and writes need no hop.
        // A worker has one thread, so that executor already runs one handler
        // at a time: a strand on top would only add a queue and a lock to
        // every completion.
        const auto executor = socket.get_executor();
        asio::co_spawn(executor, runSession(std::move(socket), serves), asio::detached);
    };
    QuarnLoopbackAcceptor::FailureHandler onFailure;
    if (reportsFailureAs) {
        onFailure = [this, side = *reportsFailureAs, requestedPort](const std::string& error) {
            handleListenerState(error, side, requestedPort);
        };
    }
    listener.start(std::move(onConnection), std::move(onFailure), std::move(chooseContext));
}

void QuarnHTTPServer::start(std::uint16_t httpPort, std::optional<std::uint16_t> httpsPort, bool enableHTTPS) {
    stop();

    const auto loopbackV4 = asio::ip::make_address("127.0.0.1");
    const auto loopbackV6 = asio::ip::make_address("::1");
    // Each twin on ::1 is best effort: the IPv4 listener serves the port on its own.
    auto bindTwin = [&](std::uint16_t port) -> std::shared_ptr<QuarnLoopbackAcceptor> {
        if (port == 0) return nullptr;
        try {
            return makeListener(loopbackV6, port);
        } catch (const std::system_error&) {
            return nullptr;
        }
    };
    std::shared_ptr<QuarnLoopbackAcceptor> http;
    std::shared_ptr<QuarnLoopbackAcceptor> httpTwin;
    std::optional<std::string> httpFailure;
    try {
        http = makeListener(loopbackV4, httpPort);
        httpTwin = bindTwin(httpPort);
    } catch (const std::system_error& error) {
        httpFailure = error.code().message();
    }
    std::shared_ptr<QuarnLoopbackAcceptor> https;
    std::shared_ptr<QuarnLoopbackAcceptor> httpsTwin;
    std::optional<std::string> httpsFailure;
    const bool servesHTTPS = enableHTTPS && httpsPort;
    if (servesHTTPS) {
        try {
            https = makeListener(loopbackV4, *httpsPort);
            httpsTwin = bindTwin(*httpsPort);
        } catch (const std::system_error& error) {
            httpsFailure = error.code().message();
        }
    }
    {
        std::lock_guard lock(listenerLock_);
        httpListener_ = http;
        httpIPv6Listener_ = httpTwin;
        httpsListener_ = https;
        httpsIPv6Listener_ = httpsTwin;
    }
    handleListenerState(httpFailure, Side::http, httpPort);
    if (servesHTTPS) handleListenerState(httpsFailure, Side::https, *httpsPort);
    if (http) startListener(*http, Side::http, Side::http, httpPort);
    if (httpTwin) startListener(*httpTwin, Side::http, std::nullopt, httpPort);
    if (https) startListener(*https, Side::https, Side::https, *httpsPort);
    if (httpsTwin) startListener(*httpsTwin, Side::https, std::nullopt, *httpsPort);
}

void QuarnHTTPServer::stop() {
    std::shared_ptr<QuarnLoopbackAcceptor> taken[4];
    {
        std::lock_guard lock(listenerLock_);
        taken[0] = std::move(httpListener_);
        taken[1] = std::move(httpsListener_);
        taken[2] = std::move(httpIPv6Listener_);
        taken[3] = std::move(httpsIPv6Listener_);
    }
    // Closing clears the handlers first: nothing reaches us afterwards.
    for (auto& listener : taken) {
        if (listener) listener->close();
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

void QuarnHTTPServer::handleListenerState(std::optional<std::string> error, Side side, std::uint16_t requestedPort) {
    std::uint16_t boundHTTP = 0;
    std::uint16_t boundHTTPS = 0;
    {
        std::lock_guard lock(listenerLock_);
        boundHTTP = httpListener_ ? httpListener_->port() : (side == Side::http ? requestedPort : 0);
        boundHTTPS = httpsListener_ ? httpsListener_->port() : (side == Side::https ? requestedPort : 0);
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
        } else {
            status.lastError.reset();
        }
        if (boundHTTP != 0) status.httpPort = boundHTTP;
        if (boundHTTPS != 0) status.httpsPort = boundHTTPS;
        state_.status = status;
    }
    const std::shared_ptr<const StatusCallback> callback = onStatusChanged_.load();
    if (callback && *callback) (*callback)(status);
}

} // namespace zentoquarn
