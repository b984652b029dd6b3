#pragma once

#include "ZentoQuarnRuntime/HostEvents.hpp"
#include "ZentoQuarnRuntime/HostedServer.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace zentoquarn {

class PHPWorkerPool;
class QuarnHTTPServer;
class QuarnTLSManager;

// The HTTP server with its status and request-log lines, and the PHP worker
// pool it forwards PHP sites to (every worker is terminated when it goes).
class HostedHTTPServer : public HostedServer {
public:
    // `workerThreads` 0: one per processor the host may run on.
    HostedHTTPServer(std::shared_ptr<QuarnTLSManager> tlsManager, HostEvents& events, bool printRequests,
                     unsigned workerThreads);
    ~HostedHTTPServer() override;

    std::string_view name() const override { return "HTTP server"; }
    std::uint16_t port(const HostConfiguration& configuration) const override;
    void configure(const HostConfiguration& configuration) override;
    void start(std::uint16_t port) override;
    void stop() override;
    std::vector<PortFailure> portFailures() const override;
    bool isRunning() const override;

private:
    // How each listener came out of the last start, learnt from the status
    // reports, which arrive from the server's threads.
    struct Outcomes;

    std::shared_ptr<Outcomes> outcomes_;
    std::shared_ptr<PHPWorkerPool> phpPool_;
    // The HTTPS listener as the settings ask for it; absent when HTTPS is off.
    using HTTPSPort = std::optional<std::uint16_t>;

    std::shared_ptr<QuarnHTTPServer> server_;
    HTTPSPort wantedHTTPS_;
    // What the server runs with: the HTTP port it was last started on and
    // where HTTPS serves (or was asked to); absent while stopped.
    std::optional<std::pair<std::uint16_t, HTTPSPort>> started_;
    // The last configuration's HTTPS port that could not be had while HTTPS
    // stayed on its former port.
    std::optional<PortFailure> httpsNotMoved_;
};

} // namespace zentoquarn
