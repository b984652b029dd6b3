#include "ZentoQuarnRuntime/HostedHTTPServer.hpp"

#include "Platform/ProcessorCount.hpp"
#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"
#include "ZentoQuarnRuntime/HostPortOverrides.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <utility>

namespace zentoquarn {

namespace {

// The listeners bind on the server's own threads; they report long before this.
constexpr auto kListenerSetupLimit = std::chrono::seconds(10);
// A PHP worker idle this long is stopped; the next request starts it again.
constexpr double kPHPIdleTimeoutSeconds = 600;
constexpr double kPHPReaperPollSeconds = 15;

std::string describe(bool running, std::uint16_t port, const std::optional<std::string>& lastError) {
    if (running) return "running on port " + std::to_string(port);
    if (lastError) return "not running (" + *lastError + ")";
    return std::string(HostEvents::stoppedStatus);
}

constexpr std::string_view kHTTPSFailurePrefix = "HTTPS port ";
// The HTTPS listener is a server of its own to the user.
constexpr std::string_view kHTTPSServerName = "HTTPS server";

} // namespace

struct HostedHTTPServer::Outcomes {
    // Absent until the listener reported; then empty when it listens, else
    // the failure.
    using Outcome = std::optional<std::string>;

    std::mutex lock;
    std::condition_variable changed;
    Outcome http;
    Outcome https;
    // The system's errors behind the failures.
    std::error_code httpError;
    std::error_code httpsError;
    // The HTTPS listener's last status said it ran or failed: its stop is
    // said too. Only the status callback uses it.
    std::atomic<bool> httpsShown{false};

    void reset() {
        std::lock_guard guard(lock);
        http.reset();
        https.reset();
        httpError.clear();
        httpsError.clear();
    }

    // A failure text goes with the listener it names; one that names none
    // comes from the HTTP listener, which the server sets up first.
    void note(const QuarnHTTPRuntimeStatus& status) {
        {
            std::lock_guard guard(lock);
            if (status.httpRunning) http = std::string();
            if (status.httpsRunning) https = std::string();
            if (const auto& error = status.lastError) {
                if (error->starts_with(kHTTPSFailurePrefix)) {
                    if (!status.httpsRunning) {
                        https = *error;
                        httpsError = status.lastErrorCode;
                    }
                } else if (!status.httpRunning) {
                    http = *error;
                    httpError = status.lastErrorCode;
                }
            }
        }
        changed.notify_all();
    }
};

HostedHTTPServer::HostedHTTPServer(std::shared_ptr<QuarnTLSManager> tlsManager, HostEvents& events,
                                   bool printRequests, unsigned workerThreads)
    : outcomes_(std::make_shared<Outcomes>()),
      phpPool_(PHPWorkerPool::make(std::nullopt, std::nullopt, kPHPIdleTimeoutSeconds, kPHPReaperPollSeconds)),
      server_(QuarnHTTPServer::make(std::move(tlsManager),
                                    workerThreads != 0 ? workerThreads : platform::usableProcessorCount(), phpPool_)) {
    // With requests not printed the server is given no callback at all, so
    // it does not assemble a log record per request only to drop it.
    // What a crashed earlier host left running would hold ports and serve
    // stale code; only this user's host runs now, so it may end them.
    phpPool_->endLeftoverWorkers();
    QuarnHTTPServer::RequestLogCallback onRequestLogged;
    if (printRequests) onRequestLogged = [&events](const QuarnRequestLog& log) { events.requestLog(log); };
    server_->setCallbacks(
        std::move(onRequestLogged),
        [&events, name = std::string(name()), outcomes = outcomes_](const QuarnHTTPRuntimeStatus& status) {
            outcomes->note(status);
            // One error field serves both listeners: it goes with the one not running.
            events.status(name, describe(status.httpRunning, status.httpPort, status.lastError));
            // A server with HTTPS off says nothing of it; one whose HTTPS ran
            // or failed says so, and once more when it stops.
            const bool httpsFailed = status.lastError.value_or("").starts_with(kHTTPSFailurePrefix);
            const bool httpsShown = status.httpsRunning || httpsFailed;
            if (outcomes->httpsShown.exchange(httpsShown) || httpsShown) {
                events.status(std::string(kHTTPSServerName),
                              describe(status.httpsRunning, status.httpsPort, httpsFailed ? status.lastError : std::nullopt));
            }
        });
}

HostedHTTPServer::~HostedHTTPServer() {
    // Ends the open connections and joins the server's threads.
    server_->shutdown();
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
    httpsNotMoved_.reset();
    // A change of the HTTPS switch or port moves HTTPS alone: HTTP and the
    // open connections go on, and HTTPS stays where it serves when the new
    // port cannot be had. When the HTTP port changes too, the host restarts
    // the whole server afterwards, with HTTPS on the port it was left on.
    if (!started_ || started_->second == wantedHTTPS_) return;
    const bool wasServing = started_->second && server_->currentStatus().httpsRunning;
    const std::error_code error = server_->moveHTTPS(wantedHTTPS_);
    if (error && wasServing) {
        httpsNotMoved_ = PortFailure{.port = *wantedHTTPS_,
                                     .reason = error.message(),
                                     .error = error,
                                     .option = HostPortOverrides::httpsPortOption.option,
                                     .settingsKey = HostPortOverrides::httpsPortOption.settingsKey,
                                     .listener = kHTTPSServerName,
                                     .keptPort = server_->currentStatus().httpsPort};
        wantedHTTPS_ = started_->second;
        return;
    }
    started_->second = wantedHTTPS_;
}

void HostedHTTPServer::start(std::uint16_t port) {
    // A move of HTTPS that the last configuration could not make is still
    // told after this start, which keeps HTTPS where it stayed.
    outcomes_->reset();
    server_->start(port, wantedHTTPS_, wantedHTTPS_.has_value());
    started_.emplace(port, wantedHTTPS_);
}

void HostedHTTPServer::stop() {
    server_->stop();
    started_.reset();
    httpsNotMoved_.reset();
}

std::vector<PortFailure> HostedHTTPServer::portFailures() const {
    if (!started_) return {};
    const auto [httpPort, httpsPort] = *started_;
    std::unique_lock guard(outcomes_->lock);
    // Both listeners set up on the server's threads; an HTTP listener that
    // could not even be made leaves the HTTPS one unstarted, hence the limit.
    outcomes_->changed.wait_for(guard, kListenerSetupLimit,
                                [&] { return outcomes_->http && (!httpsPort || outcomes_->https); });
    const auto failure = [](const std::optional<std::string>& outcome, std::error_code error, std::string_view prefix,
                            std::uint16_t port, const HostPortOverrides::PortOption& option, std::string_view listener) {
        std::string reason = outcome.value_or("not listening");
        if (const std::string named = std::string(prefix) + std::to_string(port) + ": "; reason.starts_with(named)) {
            reason.erase(0, named.size());
        }
        return PortFailure{.port = port,
                           .reason = reason,
                           .error = error,
                           .option = option.option,
                           .settingsKey = option.settingsKey,
                           .listener = listener,
                           .keptPort = std::nullopt};
    };
    std::vector<PortFailure> failures;
    const bool httpListens = outcomes_->http && outcomes_->http->empty();
    if (!httpListens) {
        failures.push_back(failure(outcomes_->http, outcomes_->httpError, "HTTP port ", httpPort,
                                   HostPortOverrides::httpPortOption, name()));
    }
    const bool httpsListens = outcomes_->https && outcomes_->https->empty();
    if (httpsPort && !httpsListens && (outcomes_->https || httpListens)) {
        failures.push_back(failure(outcomes_->https, outcomes_->httpsError, kHTTPSFailurePrefix, *httpsPort,
                                   HostPortOverrides::httpsPortOption, kHTTPSServerName));
    }
    if (httpsNotMoved_) failures.push_back(*httpsNotMoved_);
    return failures;
}

bool HostedHTTPServer::isRunning() const {
    if (!started_) return false;
    const QuarnHTTPRuntimeStatus status = server_->currentStatus();
    return status.httpRunning && (!started_->second || status.httpsRunning);
}

} // namespace zentoquarn
