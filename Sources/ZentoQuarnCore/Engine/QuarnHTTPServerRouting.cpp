// QuarnHTTPServer: which site answers a request, and the answers the server
// builds itself (root-CA download, dashboard, redirect to HTTPS).
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/ServerRuntime.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>


namespace zentoquarn {

namespace {

constexpr std::string_view kRootCADownloadPath = "/zentoquarn-ca.cer";
constexpr std::string_view kRootCAFileName = "ZentoQuarn Local Root CA.cer";

asio::awaitable<std::optional<platform::Bytes>> readRootCertificate(std::shared_ptr<QuarnTLSManager> manager) {
    co_return manager->rootCertificateDERData();
}

std::string pathWithoutQuery(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// Loopback names and the product's own name get the dashboard as a page of
// its own; every other unknown name gets it as a 404.
bool isDashboardHost(std::string_view host) {
    return host.empty() || host == "localhost" || host == "127.0.0.1" || host.starts_with("zentoquarn.");
}

} // namespace

std::optional<LocalSite> QuarnHTTPServer::resolveSite(std::string_view host) const {
    if (const auto site = findSite(host)) return *site;
    return std::nullopt;
}

std::shared_ptr<const LocalSite> QuarnHTTPServer::findSite(std::string_view host) const {
    std::shared_ptr<const QuarnRouteTable> table = routes();
    const LocalSite* site = table->find(host);
    if (site == nullptr) return nullptr;
    // The answer shares ownership of the table it points into.
    return std::shared_ptr<const LocalSite>(std::move(table), site);
}

void QuarnHTTPServer::deliverRequestLog(const QuarnHTTPRequest& request, int statusCode, std::int64_t responseBytes,
                                        Clock::time_point start, bool isHTTPS, std::optional<std::string> siteName,
                                        std::string_view upstreamKind) const {
    const std::shared_ptr<const RequestLogCallback> callback = onRequestLogged_.load();
    if (!callback || !*callback) return;
    const double durationMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    QuarnRequestLog log;
    log.timestamp = std::chrono::system_clock::now();
    log.method = request.method;
    const std::string host = request.hostWithoutPort();
    log.host = host.empty() ? "localhost" : host;
    log.path = request.target;
    log.statusCode = statusCode;
    log.durationMs = std::max(durationMs, 0.1);
    log.responseBytes = responseBytes;
    log.isHTTPS = isHTTPS;
    log.siteName = std::move(siteName);
    log.upstreamKind = std::string(upstreamKind);
    (*callback)(log);
}

asio::awaitable<bool> QuarnHTTPServer::sendResponse(int statusCode, std::string_view reasonPhrase,
                                                    const QuarnHTTPHeaders& headers, const platform::Bytes& body,
                                                    bool isHead, bool keepAlive, const ClientStream& client) {
    platform::Bytes response =
        QuarnHTTPWireCodec::serializeResponseHeaders(statusCode, reasonPhrase, headers, body.size(), keepAlive);
    if (!isHead) response.insert(response.end(), body.begin(), body.end());
    try {
        co_await client.io->send(std::move(response));
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

asio::awaitable<bool> QuarnHTTPServer::handleSingleRequest(const QuarnHTTPRequest& request,
                                                           const ClientStream& client, bool isHTTPS,
                                                           Clock::time_point start, bool allowKeepAlive) {
    const bool isHead = request.method == "HEAD";

    if (pathWithoutQuery(request.target) == kRootCADownloadPath && tlsManager_) {
        // Read from disk every time: the root may be regenerated at any moment.
        // A first download may create the root, which runs openssl: that
        // happens on the certificate runtime, never on a network thread.
        auto reading = readRootCertificate(tlsManager_);
        const std::optional<platform::Bytes> certificate =
            co_await asio::co_spawn(certificateRuntime_->executor(), std::move(reading), asio::use_awaitable);
        if (certificate) {
            const QuarnHTTPHeaders headers{
                {"Content-Type", "application/pkix-cert"},
                {"Content-Disposition", "attachment; filename=\"" + std::string(kRootCAFileName) + "\""}};
            const bool keep =
                co_await sendResponse(200, "OK", headers, *certificate, isHead, allowKeepAlive, client) && allowKeepAlive;
            deliverRequestLog(request, 200, static_cast<std::int64_t>(certificate->size()), start, isHTTPS,
                              "ZentoQuarn CA", "system");
            co_return keep;
        }
    }

    const std::string host = request.hostWithoutPort();
    const std::shared_ptr<const LocalSite> site = findSite(host);
    if (!site) {
        const std::string page = buildStatusDashboardHTML(host, isHTTPS);
        const bool known = isDashboardHost(host);
        QuarnHTTPHeaders headers{{"Content-Type", "text/html; charset=utf-8"},
                                 {"Content-Length", std::to_string(page.size())}};
        if (isHTTPS && routes()->includeHSTSHeader()) headers.emplace_back("Strict-Transport-Security", hstsHeaderValue);
        const platform::Bytes body = platform::bytesFromString(page);
        const bool keep = co_await sendResponse(known ? 200 : 404, known ? "OK" : "Not Found", headers, body, isHead,
                                                allowKeepAlive, client) &&
                          allowKeepAlive;
        deliverRequestLog(request, known ? 200 : 404, static_cast<std::int64_t>(page.size()), start, isHTTPS,
                          "ZentoQuarn Dashboard", "dashboard");
        co_return keep;
    }

    const std::shared_ptr<const QuarnRouteTable> table = routes();
    const bool portBridgeActive = table->portBridgeActive();
    const bool redirectSwitch = table->autoRedirectHTTPToHTTPS();
    bool httpsRunning = false;
    std::uint16_t httpsPort = 0;
    {
        std::lock_guard lock(stateLock_);
        httpsRunning = state_.status.httpsRunning;
        httpsPort = state_.status.httpsPort;
    }
    if (!isHTTPS && redirectSwitch && httpsRunning && site->httpsEnabled) {
        const std::string portPart =
            httpsPort == 443 || portBridgeActive ? std::string() : ":" + std::to_string(httpsPort);
        const std::string pathPart = request.target.starts_with('/') ? request.target : "/" + request.target;
        const std::string location = "https://" + host + portPart + pathPart;
        const std::string body = "Redirecting to " + location + "\n";
        const QuarnHTTPHeaders headers{{"Location", location},
                                       {"Content-Type", std::string(plainTextContentType)},
                                       {"Content-Length", std::to_string(body.size())},
                                       {"Cache-Control", "no-store"}};
        const platform::Bytes bodyBytes = platform::bytesFromString(body);
        const bool keep =
            co_await sendResponse(307, "Temporary Redirect", headers, bodyBytes, isHead, allowKeepAlive, client) &&
            allowKeepAlive;
        deliverRequestLog(request, 307, static_cast<std::int64_t>(body.size()), start, false, site->name,
                          "https-redirect");
        co_return keep;
    }

    switch (site->kind) {
    case SiteServingKind::staticFiles:
        co_return co_await serveStaticSite(*site, request, client, start, isHTTPS, allowKeepAlive);
    case SiteServingKind::php:
        if (!phpPool_) co_return co_await serveUnavailableKind(*site, request, client, isHTTPS, start);
        co_return co_await servePHPSite(*site, request, client, start, isHTTPS, allowKeepAlive);
    case SiteServingKind::reverseProxy:
        co_await serveReverseProxySite(*site, request, client, start, isHTTPS);
        co_return false;
    }
    co_return false;
}

// A server built without a PHP worker pool answers PHP sites with a plain 502
// that says so; the connection ends as after any upstream exchange.
asio::awaitable<bool> QuarnHTTPServer::serveUnavailableKind(const LocalSite& site, const QuarnHTTPRequest& request,
                                                            const ClientStream& client, bool isHTTPS,
                                                            Clock::time_point start) {
    const std::string body = "PHP sites are not available in this build of ZentoQuarn.";
    const std::int64_t bytes = co_await sendBadGateway(body, request.method == "HEAD", client);
    deliverRequestLog(request, 502, bytes, start, isHTTPS, site.name, "php");
    co_return false;
}

} // namespace zentoquarn
