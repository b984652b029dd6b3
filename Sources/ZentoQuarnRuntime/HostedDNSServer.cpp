#include "ZentoQuarnRuntime/HostedDNSServer.hpp"

#include "ZentoQuarnCore/Engine/QuarnDNSServer.hpp"
#include "ZentoQuarnRuntime/HostPortOverrides.hpp"

namespace zentoquarn {

namespace {

std::string describe(const QuarnDNSRuntimeStatus& status) {
    if (status.isRunning) {
        std::string transports = status.udpActive && status.tcpActive ? "UDP and TCP" : status.udpActive ? "UDP" : "TCP";
        return "running on port " + std::to_string(status.listeningPort) + " (" + transports + ")";
    }
    if (status.lastError) return "not running (" + *status.lastError + ")";
    return std::string(HostEvents::stoppedStatus);
}

} // namespace

HostedDNSServer::HostedDNSServer(HostEvents& events, unsigned udpSockets)
    : statuses_(events, std::string(name())),
      server_(std::make_unique<QuarnDNSServer>(std::vector<std::string>{}, udpSockets)) {
    // The host shows no queries: without a listener the responder builds no record of them.
    server_->setCallbacks({}, [this](const QuarnDNSRuntimeStatus& status) {
        const auto flags = static_cast<std::uint8_t>((status.udpActive ? 1 : 0) | (status.tcpActive ? 2 : 0));
        statuses_.report(status.isRunning ? HostStatusRelay::runningShape(status.listeningPort, flags) : 0,
                         [&] { return describe(status); });
    });
}

HostedDNSServer::~HostedDNSServer() { server_->stop(); }

std::uint16_t HostedDNSServer::port(const HostConfiguration& configuration) const {
    return configuration.settings.dnsPort;
}

void HostedDNSServer::configure(const HostConfiguration& configuration) {
    server_->updateConfiguredTLDs(configuration.configuredTLDs);
}

void HostedDNSServer::start(std::uint16_t port) {
    requestedPort_ = port;
    server_->start(port);
}

void HostedDNSServer::stop() { server_->stop(); }

std::vector<PortFailure> HostedDNSServer::portFailures() const {
    const QuarnDNSRuntimeStatus status = server_->currentStatus();
    // Resolvers ask over UDP and fall back to TCP: the port needs both.
    if (status.udpActive && status.tcpActive) return {};
    const std::string prefix = "DNS Port " + std::to_string(requestedPort_) + ": ";
    std::string reason = status.lastError.value_or("not listening");
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
    return {{.port = requestedPort_,
             .reason = reason,
             .error = status.lastErrorCode,
             .option = HostPortOverrides::dnsPortOption.option,
             .settingsKey = HostPortOverrides::dnsPortOption.settingsKey,
             .listener = name(),
             .keptPort = std::nullopt}};
}

bool HostedDNSServer::isRunning() const {
    const QuarnDNSRuntimeStatus status = server_->currentStatus();
    return status.udpActive && status.tcpActive;
}

} // namespace zentoquarn
