#include "ZentoQuarnRuntime/HostedCollectors.hpp"

#include "ZentoQuarnCore/Engine/QuarnDumpServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"
#include "ZentoQuarnRuntime/HostPortOverrides.hpp"

namespace zentoquarn {

namespace {

// Both collectors report the same kind of status: running, failed or stopped.
template <typename Status> std::string describe(const Status& status) {
    if (status.isRunning) return "running on port " + std::to_string(status.listeningPort);
    if (status.lastError) return "not running (" + *status.lastError + ")";
    return std::string(HostEvents::stoppedStatus);
}

template <typename Status> void relay(HostStatusRelay& statuses, const Status& status) {
    statuses.report(status.isRunning ? HostStatusRelay::runningShape(status.listeningPort) : 0,
                    [&] { return describe(status); });
}

template <typename Status>
std::vector<PortFailure> failures(const Status& status, std::uint16_t requestedPort,
                                  const HostPortOverrides::PortOption& option, std::string_view server) {
    if (status.isRunning) return {};
    return {{.port = requestedPort,
             .reason = status.lastError.value_or("not listening"),
             .error = status.lastErrorCode,
             .option = option.option,
             .settingsKey = option.settingsKey,
             .listener = server,
             .keptPort = std::nullopt}};
}

} // namespace

HostedMailCatcher::HostedMailCatcher(HostEvents& events, unsigned sessionThreads)
    : statuses_(events, std::string(name())),
      server_(std::make_unique<QuarnSMTPMailCatcher>(QuarnSMTPSessionLimits{}, sessionThreads)) {
    server_->setCallbacks([&events](const CaughtDevEmail& email) { events.mail(email); },
                          [this](const QuarnSMTPRuntimeStatus& status) { relay(statuses_, status); });
}

HostedMailCatcher::~HostedMailCatcher() { server_->stop(); }

std::uint16_t HostedMailCatcher::port(const HostConfiguration& configuration) const {
    return configuration.settings.smtpPort;
}

void HostedMailCatcher::start(std::uint16_t port) {
    requestedPort_ = port;
    server_->start(port);
}

void HostedMailCatcher::stop() { server_->stop(); }

std::vector<PortFailure> HostedMailCatcher::portFailures() const {
    return failures(server_->currentStatus(), requestedPort_, HostPortOverrides::smtpPortOption, name());
}

bool HostedMailCatcher::isRunning() const { return server_->currentStatus().isRunning; }

HostedDumpServer::HostedDumpServer(HostEvents& events)
    : statuses_(events, std::string(name())), server_(std::make_unique<QuarnDumpServer>()) {
    server_->setCallbacks([&events](const DumpEntry& dump) { events.dump(dump); },
                          [this](const QuarnDumpRuntimeStatus& status) { relay(statuses_, status); });
}

HostedDumpServer::~HostedDumpServer() { server_->stop(); }

std::uint16_t HostedDumpServer::port(const HostConfiguration& configuration) const {
    return configuration.settings.dumpPort;
}

void HostedDumpServer::start(std::uint16_t port) {
    requestedPort_ = port;
    server_->start(port);
}

void HostedDumpServer::stop() { server_->stop(); }

std::vector<PortFailure> HostedDumpServer::portFailures() const {
    return failures(server_->currentStatus(), requestedPort_, HostPortOverrides::dumpPortOption, name());
}

bool HostedDumpServer::isRunning() const { return server_->currentStatus().isRunning; }

} // namespace zentoquarn
