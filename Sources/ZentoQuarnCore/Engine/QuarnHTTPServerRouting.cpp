// QuarnHTTPServer: which site answers a request, and the answers the server
// builds itself (root-CA download, dashboard, redirect to HTTPS).
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"


namespace zentoquarn {

namespace {

constexpr std::string_view kRootCADownloadPath = "/zentoquarn-ca.cer";
constexpr std::string_view kRootCAFileName = "ZentoQuarn Local Root CA.cer";

std::size_t characterCount(std::string_view text) { return platform::decodeUTF8(text).size(); }

std::string normalizedHost(std::string_view host) {
    std::string text = platform::trimmed(host);
    std::string_view view = text;
    while (!view.empty() && view.front() == '.') view.remove_prefix(1);
    while (!view.empty() && view.back() == '.') view.remove_suffix(1);
    return platform::lowercased(view);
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
    const std::string name = normalizedHost(host);
    if (name.empty()) return nullptr;
    std::shared_ptr<const std::vector<LocalSite>> sites;
    {
        std::lock_guard lock(stateLock_);
        sites = state_.sites;
    }
    // The answer shares ownership of the table it points into.
    const auto inTable = [&](const LocalSite& site) { return std::shared_ptr<const LocalSite>(sites, &site); };

    for (const LocalSite& site : *sites) {
        if (!site.isEnabled) continue;
        if (site.domain == name) return inTable(site);
        for (const std::string& alias : site.aliases) {
            if (alias == name) return inTable(site);
        }
    }

    const LocalSite* best = nullptr;
    std::size_t bestLength = 0;
    const auto consider = [&](const LocalSite& site, const std::string& candidate) {
        if (candidate.empty() || name.size() <= candidate.size() + 1) return;
        if (!name.ends_with(candidate) || name[name.size() - candidate.size() - 1] != '.') return;
        const std::size_t length = characterCount(candidate);
        if (best == nullptr || length > bestLength) {
            best = &site;
            bestLength = length;
        }
    };
    for (const LocalSite& site : *sites) {
        if (!site.isEnabled) continue;
        consider(site, site.domain);
        for (const std::string& alias : site.aliases) consider(site, alias);
    }
    if (best == nullptr) return nullptr;
    return inTable(*best);
}

void QuarnHTTPServer::deliverRequestLog(const QuarnHTTPRequest& request, int statusCode, std::int64_t responseBytes,
                                        Clock::time_point start, bool isHTTPS, std::optional<std::string> siteName,
                                        std::string_view upstreamKind) const {
    std::shared_ptr<const RequestLogCallback> callback;
    {
        std::lock_guard lock(stateLock_);
        callback = state_.onRequestLogged;
    }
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
        if (const auto certificate = tlsManager_->rootCertificateDERData()) {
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
        if (isHTTPS && includeHSTSHeaderSetting()) headers.emplace_back("Strict-Transport-Security", hstsHeaderValue);
        const platform::Bytes body = platform::bytesFromString(page);
        const bool keep = co_await sendResponse(known ? 200 : 404, known ? "OK" : "Not Found", headers, body, isHead,
                                                allowKeepAlive, client) &&
                          allowKeepAlive;
        deliverRequestLog(request, known ? 200 : 404, static_cast<std::int64_t>(page.size()), start, isHTTPS,
                          "ZentoQuarn Dashboard", "dashboard");
        co_return keep;
    }

    bool portBridgeActive = false;
    bool redirectSwitch = false;
    bool httpsRunning = false;
    std::uint16_t httpsPort = 0;
    {
        std::lock_guard lock(stateLock_);
        portBridgeActive = state_.portBridgeActive;
        redirectSwitch = state_.autoRedirectHTTPToHTTPS;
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

bool QuarnHTTPServer::includeHSTSHeaderSetting() const {
    std::lock_guard lock(stateLock_);
    return state_.includeHSTSHeader;
}

} // namespace zentoquarn
