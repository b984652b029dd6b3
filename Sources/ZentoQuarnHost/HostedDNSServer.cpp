/*
 * Runs the DNS server for the host and reports its status on the console, which must outlive it
 * because the callback holds a reference. The server is created with no TLDs; configure supplies
 * them.
 */
#include "ZentoQuarnHost/HostedDNSServer.hpp"

#include "ZentoQuarnCore/Engine/QuarnDNSServer.hpp"

namespace zentoquarn {

namespace {

std::string describe(const QuarnDNSRuntimeStatus& status) {
    if (status.isRunning) {
        // Reached when the server runs, so "TCP" is what remains once UDP is ruled out.
        std::string transports = status.udpActive && status.tcpActive ? "UDP and TCP" : status.udpActive ? "UDP" : "TCP";
        return "running on port " + std::to_string(status.listeningPort) + " (" + transports + ")";
    }
    if (status.lastError) return "not running (" + *status.lastError + ")";
    return "stopped";
}

} // namespace

HostedDNSServer::HostedDNSServer(HostConsole& console)
    : server_(std::make_unique<QuarnDNSServer>(std::vector<std::string>{})) {
    // The query callback is deliberately empty: single lookups print nothing, unlike status
    // changes.
    server_->setCallbacks([](const DNSQueryRecord&) {},
                          [&console, name = std::string(name())](const QuarnDNSRuntimeStatus& status) {
                              console.status(name, describe(status));
                          });
}

HostedDNSServer::~HostedDNSServer() { server_->stop(); }

std::uint16_t HostedDNSServer::port(const HostConfiguration& configuration) const {
    return configuration.settings.dnsPort;
}

void HostedDNSServer::configure(const HostConfiguration& configuration) {
    server_->updateConfiguredTLDs(configuration.configuredTLDs);
}

void HostedDNSServer::start(std::uint16_t port) { server_->start(port); }

void HostedDNSServer::stop() { server_->stop(); }

} // namespace zentoquarn
