// QuarnHTTPServer: forwarding a request to an upstream server (a reverse-proxy
// target or a PHP worker) and copying its reply back verbatim.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/TLSClientOptions.hpp"
#include "Platform/URLComponents.hpp"
#include "Platform/X509Certificate.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <asio/this_coro.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace zentoquarn {

namespace {

constexpr double kUpstreamConnectTimeoutSeconds = 6;
constexpr std::size_t kUpstreamReadBytes = 65'536;
constexpr std::string_view kClosedWithoutReply =
    "Upstream proxy I/O error: the upstream closed the connection without a reply.";

// Framing is rebuilt for the upstream and the forwarding headers are ours, so
// the client's own copies never reach it.
bool isDroppedRequestHeader(std::string_view lowerName) {
    static constexpr std::string_view kDropped[] = {
        "host",  "x-forwarded-host", "x-forwarded-proto", "x-forwarded-port", "transfer-encoding", "content-length",
        "expect"};
    return std::find(std::begin(kDropped), std::end(kDropped), lowerName) != std::end(kDropped);
}

// The status code of the reply's first line, when it reads as one.
std::optional<int> statusFromStatusLine(std::string_view line) {
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    std::size_t position = 0;
    while (position < line.size()) {
        const std::size_t blank = line.find(' ', position);
        const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
        if (end > position) pieces.push_back(line.substr(position, end - position));
        position = end + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    int status = 0;
    const std::string_view code = pieces[1];
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    if (error != std::errc() || end != code.data() + code.size()) return std::nullopt;
    return status;
}

} // namespace

std::optional<QuarnHTTPServer::ProxyTarget>
QuarnHTTPServer::parseProxyTarget(std::optional<std::string> proxyTargetURL) {
    std::string text = platform::trimmed(proxyTargetURL.value_or(""));
    if (text.find("://") == std::string::npos) text = "http://" + text;
    const auto url = platform::parseURLComponents(text);
    if (!url || url->host.empty()) return std::nullopt;
    ProxyTarget target;
    target.host = url->host;
    target.usesTLS = url->scheme == "https";
    target.port = url->port ? static_cast<std::uint16_t>(std::min<unsigned long>(*url->port, 65'535))
                            : (target.usesTLS ? 443 : 80);
    return target;
}

std::string QuarnHTTPServer::buildUpstreamRequestHead(const QuarnHTTPRequest& request, std::string_view upstreamHost,
                                                      std::uint16_t upstreamPort, bool preserveOriginalHost,
                                                      std::string_view clientIP, bool isHTTPS,
                                                      std::uint16_t forwardedPort) {
    const std::string requestedHost = request.headerValue("Host").value_or(std::string(upstreamHost));
    const bool isWebSocket = request.isWebSocketUpgrade();

    std::string head = request.method + " " + request.target + " HTTP/1.1\r\n";
    head += "Host: ";
    head += preserveOriginalHost ? requestedHost : std::string(upstreamHost) + ":" + std::to_string(upstreamPort);
    head += "\r\n";
    std::optional<std::string> priorChain;
    for (const auto& [name, value] : request.headers) {
        const std::string lower = platform::lowercased(name);
        if (isDroppedRequestHeader(lower)) continue;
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

asio::awaitable<std::int64_t> QuarnHTTPServer::sendBadGateway(std::string_view body, bool isHead,
                                                              const ClientStream& client) {
    // A failed send changes nothing: the connection ends after this reply anyway.
    co_await sendPlainTextReply(502, "Bad Gateway", body, isHead, false, client);
    co_return static_cast<std::int64_t>(body.size());
}

asio::awaitable<void> QuarnHTTPServer::serveReverseProxySite(const LocalSite& site, const QuarnHTTPRequest& request,
                                                             const ClientStream& client, Clock::time_point start,
                                                             bool isHTTPS) {
    const bool isHead = request.method == "HEAD";
    const std::optional<ProxyTarget> target = parseProxyTarget(site.proxyTargetURL);
    if (!target) {
        const std::string body = "Invalid proxy target URL for " + site.domain + ".";
        co_await sendBadGateway(body, isHead, client);
        deliverRequestLog(request, 502, 0, start, isHTTPS, site.name, "proxy");
        co_return;
    }
    const UpstreamResult result =
        co_await forwardToUpstream(target->host, target->port, target->usesTLS, false, request, client, isHTTPS);
    deliverRequestLog(request, result.statusCode, result.bytes, start, isHTTPS, site.name,
                      request.isWebSocketUpgrade() ? "ws-proxy" : "proxy");
}

asio::awaitable<QuarnHTTPServer::UpstreamResult>
QuarnHTTPServer::forwardToUpstream(std::string upstreamHost, std::uint16_t upstreamPort, bool upstreamUsesTLS,
                                   bool preserveOriginalHost, const QuarnHTTPRequest& request,
                                   const ClientStream& client, bool isHTTPS) {
    const bool isHead = request.method == "HEAD";
    if (upstreamPort == 0) {
        const std::string body = "Invalid upstream port " + std::to_string(upstreamPort) + ".";
        co_await sendBadGateway(body, isHead, client);
        co_return UpstreamResult{502, 0};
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
        const std::int64_t sentBytes = co_await sendBadGateway(*failure, isHead, client);
        co_return UpstreamResult{502, sentBytes};
    }

    const bool portBridgeActive = routes()->portBridgeActive();
    std::uint16_t httpPort = 0;
    std::uint16_t httpsPort = 0;
    {
        std::lock_guard lock(stateLock_);
        httpPort = state_.status.httpPort;
        httpsPort = state_.status.httpsPort;
    }
    const std::uint16_t forwardedPort =
        isHTTPS ? (portBridgeActive ? 443 : httpsPort) : (portBridgeActive ? 80 : httpPort);
    const std::string head = buildUpstreamRequestHead(request, upstreamHost, upstreamPort, preserveOriginalHost,
                                                      client.io->remoteAddressString(), isHTTPS, forwardedPort);
    platform::Bytes outgoing = platform::bytesFromString(head);
    outgoing.insert(outgoing.end(), request.body.begin(), request.body.end());
    try {
        co_await upstream->send(std::move(outgoing));
    } catch (const std::exception& error) {
        failure = std::string("Upstream proxy I/O error: ") + error.what();
    }
    if (failure) {
        upstream->cancel();
        const std::int64_t sentBytes = co_await sendBadGateway(*failure, isHead, client);
        co_return UpstreamResult{502, sentBytes};
    }

    if (request.isWebSocketUpgrade()) {
        co_await QuarnConnectionIO::relayBidirectional(client.io, upstream);
        upstream->cancel();
        co_return UpstreamResult{101, 0};
    }

    UpstreamResult result;
    std::optional<std::string> statusLineBuffer = std::string();
    for (;;) {
        std::optional<platform::Bytes> chunk;
        try {
            chunk = co_await upstream->receiveChunk(kUpstreamReadBytes);
        } catch (const std::exception& error) {
            failure = std::string("Upstream proxy I/O error: ") + error.what();
        }
        if (failure) {
            upstream->cancel();
            if (result.bytes == 0) {
                const std::int64_t sentBytes = co_await sendBadGateway(*failure, isHead, client);
                co_return UpstreamResult{502, sentBytes};
            }
            co_return result;
        }
        if (!chunk) {
            // An upstream that ends without a byte (a worker killed mid-request,
            // a dev server that closes) has not answered: the client is told so
            // rather than handed an empty reply. A reply already begun just ends.
            if (result.bytes == 0) {
                upstream->cancel();
                const std::int64_t sentBytes = co_await sendBadGateway(kClosedWithoutReply, isHead, client);
                co_return UpstreamResult{502, sentBytes};
            }
            break;
        }
        if (chunk->empty()) continue;
        if (statusLineBuffer) {
            statusLineBuffer->append(chunk->begin(), chunk->end());
            if (const auto lineEnd = statusLineBuffer->find("\r\n"); lineEnd != std::string::npos) {
                if (const auto status = statusFromStatusLine(std::string_view(*statusLineBuffer).substr(0, lineEnd))) {
                    result.statusCode = *status;
                }
                statusLineBuffer.reset();
            }
        }
        result.bytes += static_cast<std::int64_t>(chunk->size());
        bool sent = true;
        try {
            co_await client.io->send(std::move(*chunk));
        } catch (const std::exception&) {
            sent = false;
        }
        if (!sent) break;
    }
    upstream->cancel();
    co_return result;
}

} // namespace zentoquarn
