#pragma once

#include "ZentoQuarnRuntime/HostEvents.hpp"
#include "ZentoQuarnRuntime/HostStatusRelay.hpp"
#include "ZentoQuarnRuntime/HostedServer.hpp"

#include <memory>

namespace zentoquarn {

class QuarnSMTPMailCatcher;
class QuarnDumpServer;

// The SMTP mail catcher, printing each caught message.
class HostedMailCatcher : public HostedServer {
public:
    // `sessionThreads` 0: the catcher's own default.
    HostedMailCatcher(HostEvents& events, unsigned sessionThreads);
    ~HostedMailCatcher() override;

    std::string_view name() const override { return "SMTP mail catcher"; }
    std::uint16_t port(const HostConfiguration& configuration) const override;
    void configure(const HostConfiguration&) override {}
    void start(std::uint16_t port) override;
    void stop() override;
    std::vector<PortFailure> portFailures() const override;
    bool isRunning() const override;

private:
    // Before the server: it reports here until it is gone.
    HostStatusRelay statuses_;
    std::unique_ptr<QuarnSMTPMailCatcher> server_;
    std::uint16_t requestedPort_ = 0;
};

// The dump server, printing each received dump.
class HostedDumpServer : public HostedServer {
public:
    explicit HostedDumpServer(HostEvents& events);
    ~HostedDumpServer() override;

    std::string_view name() const override { return "Dump server"; }
    std::uint16_t port(const HostConfiguration& configuration) const override;
    void configure(const HostConfiguration&) override {}
    void start(std::uint16_t port) override;
    void stop() override;
    std::vector<PortFailure> portFailures() const override;
    bool isRunning() const override;

private:
    // Before the server: it reports here until it is gone.
    HostStatusRelay statuses_;
    std::unique_ptr<QuarnDumpServer> server_;
    std::uint16_t requestedPort_ = 0;
};

} // namespace zentoquarn
