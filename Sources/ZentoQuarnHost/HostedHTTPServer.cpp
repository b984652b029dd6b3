#include "ZentoQuarnHost/HostedHTTPServer.hpp"

#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include <chrono>
#include <thread>

namespace zentoquarn {

namespace {

// Connections still open at shutdown get this long to finish their request.
constexpr auto kDrainTime = std::chrono::seconds(2);
// A PHP worker idle this long is stopped; the next request starts it again.
constexpr double kPHPIdleTimeoutSeconds = 600;
constexpr double kPHPReaperPollSeconds = 15;

std::string describe(bool running, std::uint16_t port, const std::optional<std::string>& lastError) {
    if (running) return "running on port " + std::to_string(port);
    if (lastError) return "not running (" + *lastError + ")";
    return "stopped";
}

} // namespace

HostedHTTPServer::HostedHTTPServer(std::shared_ptr<QuarnTLSManager> tlsManager, HostConsole& console,
                                   bool printRequests)
    : phpPool_(PHPWorkerPool::make(std::nullopt, std::nullopt, kPHPIdleTimeoutSeconds, kPHPReaperPollSeconds)),
      server_(QuarnHTTPServer::make(std::move(tlsManager), 0, phpPool_)) {
    server_->setCallbacks(
        [&console, printRequests](const QuarnRequestLog& log) {
            if (printRequests) console.requestLog(log);
        },
        [&console, name = std::string(name())](const QuarnHTTPRuntimeStatus& status) {
            // One error field serves both listeners: it goes with the one not running.
            console.status(name, describe(status.httpRunning, status.httpPort, status.lastError));
            if (status.httpsRunning || status.lastError.value_or("").starts_with("HTTPS")) {
                console.status("HTTPS server", describe(status.httpsRunning, status.httpsPort, status.lastError));
            }
        });
}

HostedHTTPServer::~HostedHTTPServer() {
    server_->stop();
    // A connection task keeps the server alive until its client is done;
    // give them a moment so the server's threads end before the process does.
    std::weak_ptr<QuarnHTTPServer> running = server_;
    server_.reset();
    const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
    while (!running.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    phpPool_->terminateAllSynchronously();
}

std::uint16_t HostedHTTPServer::port(const HostConfiguration& configuration) const {
    return configuration.settings.httpPort;
}

void HostedHTTPServer::configure(const HostConfiguration& configuration) {
    phpPool_->setDefaultPHPPath(configuration.settings.defaultPHPPath);
    server_->updateRoutingTable(configuration.sites, configuration.configuredTLDs, configuration.portBridgeActive,
                                configuration.settings.autoRedirectHTTPToHTTPS, configuration.settings.includeHSTSHeader);
    wantedHTTPS_ = configuration.settings.enableHTTPSServer ? HTTPSPort(configuration.settings.httpsPort)
                                                            : std::nullopt;
    // The host restarts a server only when its main port changes; a change
    // of the HTTPS switch or port alone restarts it here.
    if (started_ && started_->second != wantedHTTPS_) start(started_->first);
}

void HostedHTTPServer::start(std::uint16_t port) {
    server_->start(port, wantedHTTPS_, wantedHTTPS_.has_value());
    started_.emplace(port, wantedHTTPS_);
}

void HostedHTTPServer::stop() {
    server_->stop();
    started_.reset();
}

} // namespace zentoquarn
