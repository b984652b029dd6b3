#pragma once

#include "ZentoQuarnRuntime/HostEvents.hpp"
#include "ZentoQuarnRuntime/HostStatusRelay.hpp"
#include "ZentoQuarnRuntime/HostedServer.hpp"

#include <memory>

namespace zentoquarn {

class QuarnDNSServer;

// The DNS responder with its status lines.
class HostedDNSServer : public HostedServer {
public:
    // `udpSockets` 0: one per processor the host may run on.
    HostedDNSServer(HostEvents& events, unsigned udpSockets);
    ~HostedDNSServer() override;

    std::string_view name() const override { return "DNS responder"; }
    std::uint16_t port(const HostConfiguration& configuration) const override;
    void configure(const HostConfiguration& configuration) override;
    void start(std::uint16_t port) override;
    void stop() override;
    std::vector<PortFailure> portFailures() const override;
    bool isRunning() const override;

private:
    // Before the server: it reports here until it is gone.
    HostStatusRelay statuses_;
    std::unique_ptr<QuarnDNSServer> server_;
    std::uint16_t requestedPort_ = 0;
};

} // namespace zentoquarn
