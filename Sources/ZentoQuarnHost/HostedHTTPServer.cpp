#include "ZentoQuarnHost/HostedHTTPServer.hpp"

#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include <chrono>
#include <thread>

namespace zentoquarn {

namespace {

// Connections still open at shutdown get this long to finish their request.
constexpr auto kDrainTime = std::chrono::seconds(2);

std::string describe(const QuarnHTTPRuntimeStatus& status) {
    if (status.httpRunning) return "running on port " + std::to_string(status.httpPort);
    if (status.lastError) return "not running (" + *status.lastError + ")";
    return "stopped";
}

} // namespace

HostedHTTPServer::HostedHTTPServer(std::shared_ptr<QuarnTLSManager> tlsManager, HostConsole& console,
                                   bool printRequests)
    : server_(QuarnHTTPServer::make(std::move(tlsManager))) {
    server_->setCallbacks(
        [&console, printRequests](const QuarnRequestLog& log) {
            if (printRequests) console.requestLog(log);
        },
        [&console, name = std::string(name())](const QuarnHTTPRuntimeStatus& status) {
            console.status(name, describe(status));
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
}

std::uint16_t HostedHTTPServer::port(const HostConfiguration& configuration) const {
    return configuration.settings.httpPort;
}

void HostedHTTPServer::configure(const HostConfiguration& configuration) {
    server_->updateRoutingTable(configuration.sites, configuration.configuredTLDs, configuration.portBridgeActive,
                                configuration.settings.autoRedirectHTTPToHTTPS, configuration.settings.includeHSTSHeader);
}

void HostedHTTPServer::start(std::uint16_t port) { server_->start(port, std::nullopt, false); }

void HostedHTTPServer::stop() { server_->stop(); }

} // namespace zentoquarn
