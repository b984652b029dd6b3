// QuarnHTTPServer: which site answers a request, and the answers the server
// builds itself (root-CA download, dashboard, redirect to HTTPS).
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/ServerRuntime.hpp"
#include "Platform/Unicode.hpp"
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

asio::awaitable<std::optional<QuarnHTTPResponse>> QuarnHTTPServer::serveRootCertificate() {
    // Read from disk every time: the root may be regenerated at any moment.
    // A first download may create the root, which runs openssl: that
    // happens on the certificate runtime, never on a network thread.
    auto reading = readRootCertificate(tlsManager_);
    std::optional<platform::Bytes> certificate =
        co_await asio::co_spawn(certificateRuntime_->executor(), std::move(reading), asio::use_awaitable);
    if (!certificate) co_return std::nullopt;
    QuarnHTTPHeaders headers{{"Content-Type", "application/pkix-cert"},
                             {"Content-Disposition", "attachment; filename=\"" + std::string(kRootCAFileName) + "\""}};
    co_return QuarnHTTPResponse::bytes(200, "OK", std::move(headers), std::move(*certificate))
        .logged("ZentoQuarn CA", "system");
}

QuarnHTTPResponse QuarnHTTPServer::serveDashboard(const Exchange& exchange, const std::string& host) const {
    const std::string page = buildStatusDashboardHTML(host, exchange.isHTTPS);
    const bool known = isDashboardHost(host);
    QuarnHTTPHeaders headers{{"Content-Type", "text/html; charset=utf-8"},
                             {"Content-Length", std::to_string(page.size())}};
    if (exchange.isHTTPS && routes()->includeHSTSHeader()) {
        headers.emplace_back("Strict-Transport-Security", hstsHeaderValue);
    }
    return QuarnHTTPResponse::bytes(known ? 200 : 404, known ? "OK" : "Not Found", std::move(headers),
                                    platform::bytesFromString(page))
        .logged("ZentoQuarn Dashboard", "dashboard");
}

QuarnHTTPResponse QuarnHTTPServer::redirectToHTTPS(const Exchange& exchange, const LocalSite& site,
                                                   const std::string& host, std::uint16_t httpsPort,
                                                   bool portBridgeActive) const {
    const std::string& target = exchange.request.target;
    // Appended, not ":" + a temporary: GCC 12 warns falsely of an overlapping copy there.
    const std::string portPart =
        httpsPort == 443 || portBridgeActive ? std::string() : std::string(":").append(std::to_string(httpsPort));
    const std::string pathPart = target.starts_with('/') ? target : "/" + target;
    const std::string location = "https://" + host + portPart + pathPart;
    const std::string body = "Redirecting to " + location + "\n";
    QuarnHTTPHeaders headers{{"Location", location},
                             {"Content-Type", std::string(plainTextContentType)},
                             {"Content-Length", std::to_string(body.size())},
                             {"Cache-Control", "no-store"}};
    return QuarnHTTPResponse::bytes(307, "Temporary Redirect", std::move(headers), platform::bytesFromString(body))
        .logged(site.name, "https-redirect");
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::answered(QuarnHTTPResponse response) {
    co_return std::move(response);
}

// Routing decides without waiting and hands out the coroutine that answers,
// rather than awaiting it in a coroutine of its own: each response such a
// coroutine holds makes its frame larger, and past about a kilobyte a frame
// is allocated anew for every request instead of recycled.
asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::route(const Exchange& exchange) {
    if (tlsManager_ && exchange.request.pathOnly() == kRootCADownloadPath) {
        return routeCertificateDownload(exchange);
    }
    return routeToSite(exchange);
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::routeCertificateDownload(const Exchange& exchange) {
    std::optional<QuarnHTTPResponse> download = co_await serveRootCertificate();
    if (download) co_return std::move(*download);
    co_return co_await routeToSite(exchange);
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::routeToSite(const Exchange& exchange) {
    const std::string host = exchange.request.hostWithoutPort();
    std::shared_ptr<const LocalSite> site = findSite(host);
    if (!site) return answered(serveDashboard(exchange, host));

    if (!exchange.isHTTPS && site->httpsEnabled) {
        const std::shared_ptr<const QuarnRouteTable> table = routes();
        const ServingPorts ports = servingPorts();
        if (table->autoRedirectHTTPToHTTPS() && ports.httpsRunning) {
            return answered(redirectToHTTPS(exchange, *site, host, ports.https, table->portBridgeActive()));
        }
    }

    switch (site->kind) {
    case SiteServingKind::php:
        if (!phpPool_) return answered(serveUnavailableKind(*site));
        return servePHPSite(std::move(site), exchange);
    case SiteServingKind::reverseProxy:
        return serveReverseProxySite(std::move(site), exchange);
    case SiteServingKind::staticFiles:
        break;
    }
    return answered(serveStaticSite(*site, exchange));
}

// A server built without a PHP worker pool answers PHP sites with a plain 502
// that says so; the connection ends as after any upstream exchange.
QuarnHTTPResponse QuarnHTTPServer::serveUnavailableKind(const LocalSite& site) {
    return badGateway("PHP sites are not available in this build of ZentoQuarn.").logged(site.name, "php");
}

} // namespace zentoquarn
