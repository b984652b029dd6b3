// QuarnHTTPServer: forwarding a request to an upstream server (a reverse-proxy
// target or a PHP worker) and copying its reply back verbatim.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/TLSClientOptions.hpp"
#include "Platform/X509Certificate.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace zentoquarn {

namespace {

constexpr double kUpstreamConnectTimeoutSeconds = 6;
constexpr std::size_t kUpstreamReadBytes = 65'536;
constexpr std::string_view kClosedWithoutReply =
    "Upstream proxy I/O error: the upstream closed the connection without a reply.";
constexpr std::string_view kNotHTTP = "Upstream proxy I/O error: the upstream's reply is not HTTP.";

// Framing is rebuilt for the upstream and the forwarding headers are ours, so
// the client's own copies never reach it ("forwarded" is the standard form of
// the same information).
bool isDroppedRequestHeader(std::string_view lowerName) {
    static constexpr std::string_view kDropped[] = {
        "host",  "x-forwarded-host", "x-forwarded-proto", "x-forwarded-port", "transfer-encoding", "content-length",
        "expect", "forwarded"};
    return std::find(std::begin(kDropped), std::end(kDropped), lowerName) != std::end(kDropped);
}

// The lower-cased field names the client's Connection fields list: they were
// meant for this hop only (RFC 9110 section 7.6.1).
std::set<std::string> connectionOptions(const QuarnHTTPRequest& request) {
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) {
        if (!platform::equalsIgnoringASCIICase(name, "connection")) continue;
        for (std::string_view option : platform::splitDroppingEmpty(value, ",")) {
            const std::string_view trimmed = platform::trimmedBlanks(option);
            if (!trimmed.empty()) names.insert(platform::lowercased(trimmed));
        }
    }
    return names;
}

// A target in absolute form ("http://app.test/b?x") goes on in origin form
// ("/b?x"): the upstream is an origin server, and the authority travels in
// Host (RFC 9112 section 3.2.2). Other forms pass unchanged.
std::string originFormTarget(std::string_view target) {
    if (target.empty() || target.front() == '/' || target == "*") return std::string(target);
    const std::size_t schemeEnd = target.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::string(target);
    const std::string_view scheme = target.substr(0, schemeEnd);
    const bool schemeIsValid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
    if (!schemeIsValid) return std::string(target);
    const std::string_view rest = target.substr(schemeEnd + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    if (authorityEnd == std::string_view::npos) return "/";
    std::string_view pathAndQuery = rest.substr(authorityEnd);
    pathAndQuery = pathAndQuery.substr(0, pathAndQuery.find('#'));
    if (pathAndQuery.empty() || pathAndQuery.front() != '/') return "/" + std::string(pathAndQuery);
    return std::string(pathAndQuery);
}

} // namespace

std::string QuarnHTTPServer::buildUpstreamRequestHead(const QuarnHTTPRequest& request, std::string_view upstreamHost,
                                                      std::uint16_t upstreamPort, bool preserveOriginalHost,
                                                      std::string_view clientIP, bool isHTTPS,
                                                      std::uint16_t forwardedPort) {
    const std::string requestedHost = request.headerValue("Host").value_or(std::string(upstreamHost));
    const bool isWebSocket = request.isWebSocketUpgrade();

    std::string head = request.method + " " + originFormTarget(request.target) + " HTTP/1.1\r\n";
    head += "Host: ";
    head += preserveOriginalHost ? requestedHost : std::string(upstreamHost) + ":" + std::to_string(upstreamPort);
    head += "\r\n";
    std::set<std::string> hopByHop = connectionOptions(request);
    // The upgrade itself is what a WebSocket request asks the upstream for.
    if (isWebSocket) hopByHop.erase("upgrade");
    std::optional<std::string> priorChain;
    for (const auto& [name, value] : request.headers) {
        const std::string lower = platform::lowercased(name);
        if (isDroppedRequestHeader(lower) || hopByHop.contains(lower)) continue;
        if (lower == "x-forwarded-for") {
            priorChain = value;
            continue;
        }
        if (lower == "connection" && !isWebSocket) continue;
        head += name + ": " + value + "\r\n";
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        head += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    head += "X-Forwarded-For: " + (priorChain ? *priorChain + ", " : std::string()) + std::string(clientIP) + "\r\n";
    head += std::string("X-Forwarded-Proto: ") + (isHTTPS ? "https" : "http") + "\r\n";
    head += "X-Forwarded-Port: " + std::to_string(forwardedPort) + "\r\n";
    head += "X-Forwarded-Host: " + requestedHost + "\r\n";
    if (!isWebSocket) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

std::shared_ptr<const platform::TLSClientOptions> QuarnHTTPServer::upstreamTLSOptions() {
    // Only a root that already exists is trusted: proxying never makes one.
    platform::Bytes root;
    if (tlsManager_) {
        if (auto certificate = platform::X509Certificate::fromPEMFile(tlsManager_->rootCertPEMURL())) {
            root = certificate->derBytes();
        }
    }
    {
        std::lock_guard lock(upstreamTLSLock_);
        if (upstreamTLSOptions_ && root == upstreamTLSRoot_) return upstreamTLSOptions_;
    }
    std::vector<platform::X509Certificate> anchors;
    if (auto certificate = platform::X509Certificate::fromDER(root)) anchors.push_back(std::move(*certificate));
    auto options = std::make_shared<const platform::TLSClientOptions>(std::string(httpsApplicationProtocol), anchors);
    std::lock_guard lock(upstreamTLSLock_);
    upstreamTLSOptions_ = options;
    upstreamTLSRoot_ = std::move(root);
    return options;
}

QuarnHTTPResponse QuarnHTTPServer::badGateway(std::string_view body) {
    QuarnHTTPResponse response = QuarnHTTPResponse::plainText(502, "Bad Gateway", body);
    response.loggedBytes = static_cast<std::int64_t>(body.size());
    response.closesConnection = true;
    return response;
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::serveReverseProxySite(const LocalSite& site,
                                                                          const Exchange& exchange) {
    // Parsed when the route table was built; a site from a table replaced
    // since is parsed here, with the same result.
    const std::shared_ptr<const QuarnRouteTable> table = routes();
    std::optional<ProxyTarget> reparsed;
    const std::optional<ProxyTarget>* target = table->proxyTarget(site);
    if (!target) {
        reparsed = parseProxyTarget(site.proxyTargetURL);
        target = &reparsed;
    }
    if (!*target) {
        QuarnHTTPResponse invalid = badGateway("Invalid proxy target URL for " + site.domain + ".");
        invalid.loggedBytes = 0;
        co_return std::move(invalid).logged(site.name, "proxy");
    }
    QuarnHTTPResponse response =
        co_await forwardToUpstream((*target)->host, (*target)->port, (*target)->usesTLS, false, exchange);
    co_return std::move(response).logged(site.name, exchange.request.isWebSocketUpgrade() ? "ws-proxy" : "proxy");
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::forwardToUpstream(std::string upstreamHost,
                                                                      std::uint16_t upstreamPort,
                                                                      bool upstreamUsesTLS,
                                                                      bool preserveOriginalHost,
                                                                      const Exchange& exchange) {
    const QuarnHTTPRequest& request = exchange.request;
    if (upstreamPort == 0) {
        QuarnHTTPResponse invalid = badGateway("Invalid upstream port " + std::to_string(upstreamPort) + ".");
        invalid.loggedBytes = 0;
        co_return invalid;
    }
    const std::string where = upstreamHost + ":" + std::to_string(upstreamPort);

    const auto executor = co_await asio::this_coro::executor;
    auto upstream = QuarnConnectionIO::outgoing(upstreamHost, upstreamPort, executor);
    std::optional<std::string> failure;
    try {
        // The connection counts as reached once it is ready to carry the
        // request, so with TLS the handshake shares the connect time limit.
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(kUpstreamConnectTimeoutSeconds));
        co_await upstream->start(kUpstreamConnectTimeoutSeconds);
        if (upstreamUsesTLS) {
            const std::shared_ptr<const platform::TLSClientOptions> options = upstreamTLSOptions();
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            co_await upstream->startTLS(*options, upstreamHost, left);
        }
    } catch (const std::exception& error) {
        failure = "ZentoQuarn could not reach upstream " + where + " (" + error.what() + ").";
    }
    if (failure) {
        upstream->cancel();
        co_return badGateway(*failure);
    }

    const bool portBridgeActive = routes()->portBridgeActive();
    const ServingPorts ports = servingPorts();
    const bool isHTTPS = exchange.isHTTPS;
    const std::uint16_t forwardedPort =
        isHTTPS ? (portBridgeActive ? 443 : ports.https) : (portBridgeActive ? 80 : ports.http);
    const std::string head = buildUpstreamRequestHead(request, upstreamHost, upstreamPort, preserveOriginalHost,
                                                      exchange.clientAddress, isHTTPS, forwardedPort);
    platform::Bytes outgoing = platform::bytesFromString(head);
    outgoing.insert(outgoing.end(), request.body.begin(), request.body.end());
    try {
        co_await upstream->send(std::move(outgoing));
    } catch (const std::exception& error) {
        failure = std::string("Upstream proxy I/O error: ") + error.what();
    }
    if (failure) {
        upstream->cancel();
        co_return badGateway(*failure);
    }

    QuarnHTTPResponse response;
    response.closesConnection = true;

    // The reply has begun once its status line is in and reads as HTTP;
    // until then a failure or an end is the client's 502. An upstream that
    // ends without a byte (a worker killed mid-request, a dev server that
    // closes) has not answered, and one whose first bytes are not an HTTP
    // status line is not an HTTP server: the client is told so rather than
    // handed an empty reply or the bytes.
    QuarnUpstreamReply reply(request.method == "HEAD");
    platform::Bytes received;
    while (reply.statusLine() == QuarnUpstreamReply::StatusLine::pending) {
        std::optional<platform::Bytes> chunk;
        try {
            chunk = co_await upstream->receiveChunk(kUpstreamReadBytes);
        } catch (const std::exception& error) {
            failure = std::string("Upstream proxy I/O error: ") + error.what();
        }
        if (failure) break;
        if (!chunk) {
            if (received.empty()) failure = std::string(kClosedWithoutReply);
            reply.finish();
            break;
        }
        reply.observe(*chunk);
        received.insert(received.end(), chunk->begin(), chunk->end());
    }
    if (!failure && reply.statusLine() != QuarnUpstreamReply::StatusLine::valid) failure = std::string(kNotHTTP);
    if (failure) {
        upstream->cancel();
        co_return badGateway(*failure);
    }
    // An upgrade goes on in both directions whatever the upstream answered:
    // after a refusal the client may go on with plain requests on the same
    // connection. The log tells a refusal from a switch by the upstream's status.
    if (request.isWebSocketUpgrade()) {
        response.statusCode = reply.statusCode();
        response.body = QuarnHTTPResponse::RelayBody{std::move(upstream), std::move(received)};
        co_return response;
    }
    response.body = QuarnHTTPResponse::UpstreamBody{std::move(upstream), std::move(received), nullptr, reply};
    co_return response;
}

} // namespace zentoquarn
