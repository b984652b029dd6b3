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
#include <charconv>
#include <chrono>
#include <iterator>
#include <variant>

namespace zentoquarn {

namespace {

constexpr double kUpstreamConnectTimeoutSeconds = 6;
// Never sent: the client is gone, and the log records the exchange cut.
constexpr std::string_view kClientLeft = "Upstream proxy I/O error: the client left before the reply began.";

// The request line's and our own fields' fixed text, with room for the numbers.
constexpr std::size_t kFixedHeadBytes = 192;

// A header name or Connection option as compared by its lower-case form;
// ASCII ones, nearly all, are compared without building that form.
class FoldedName {
public:
    explicit FoldedName(std::string_view name) : name_(name), isASCII_(platform::isASCII(name)) {
        if (!isASCII_) lowered_ = platform::lowercased(name);
    }

    // `lower`: a name already in lower case.
    bool is(std::string_view lower) const {
        return isASCII_ ? platform::equalsIgnoringASCIICase(name_, lower) : lowered_ == lower;
    }

    std::string lowered() const { return isASCII_ ? platform::asciiLowercased(name_) : lowered_; }

private:
    std::string_view name_;
    bool isASCII_;
    std::string lowered_; // only for a name beyond ASCII
};

// Framing is rebuilt for the upstream and the forwarding headers are ours, so
// the client's own copies never reach it ("forwarded" is the standard form of
// the same information). The fields that belong to one connection alone
// (RFC 9110 section 7.6.1) stop here whether or not Connection names them.
bool isDroppedRequestHeader(const FoldedName& name) {
    static constexpr std::string_view kDropped[] = {
        "host",       "x-forwarded-host",  "x-forwarded-proto", "x-forwarded-port", "transfer-encoding",
        "content-length", "expect",        "forwarded",         "keep-alive",       "proxy-connection",
        "te",         "trailer"};
    return std::any_of(std::begin(kDropped), std::end(kDropped), [&](std::string_view dropped) {
        return name.is(dropped);
    });
}

// The lower-cased field names the client's Connection fields list, sorted:
// they were meant for this hop only (RFC 9110 section 7.6.1). With
// `keepsUpgrade`, "upgrade" is left out.
std::vector<std::string> connectionOptions(const QuarnHTTPRequest& request, bool keepsUpgrade) {
    std::vector<std::string> names;
    for (const auto& [field, value] : request.headers) {
        if (!platform::equalsIgnoringASCIICase(field, "connection")) continue;
        for (std::string_view rest = value; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            const std::string_view trimmed = platform::trimmedBlanks(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (trimmed.empty()) continue;
            std::string lower = platform::lowercased(trimmed);
            if (keepsUpgrade && lower == "upgrade") continue;
            names.push_back(std::move(lower));
        }
    }
    std::ranges::sort(names);
    return names;
}

// Whether `name` is among the sorted `options`. A request names one or two
// ("close", "keep-alive"): those are compared in place; a long list is
// searched, so that no head can make this quadratic.
bool isListed(const std::vector<std::string>& options, const FoldedName& name) {
    constexpr std::size_t kComparedInPlace = 4;
    if (options.size() <= kComparedInPlace) {
        return std::ranges::any_of(options, [&](const std::string& option) { return name.is(option); });
    }
    return std::ranges::binary_search(options, name.lowered());
}

// A target in absolute form ("http://app.test/b?x") goes on in origin form
// ("/b?x"): the upstream is an origin server, and the authority travels in
// Host (RFC 9112 section 3.2.2). Other forms pass unchanged.
void appendOriginFormTarget(std::string& out, std::string_view target) {
    const std::optional<QuarnHTTPRequest::AbsoluteTarget> absolute = QuarnHTTPRequest::absoluteForm(target);
    if (!absolute) {
        out += target;
        return;
    }
    if (!absolute->pathAndQuery.starts_with('/')) out += '/';
    out += absolute->pathAndQuery;
}

void appendDecimal(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

// Responses are built in these plain functions rather than in the coroutines
// below: every response a coroutine builds lives in its frame, and past about
// a kilobyte a frame is no longer recycled but allocated anew for each request.

// A 502 the log counts as no bytes: the site's own target cannot be used.
QuarnHTTPResponse uncounted(QuarnHTTPResponse response) {
    response.loggedBytes = 0;
    return response;
}

// An upstream's reply, or the relay of an upgrade, once it has begun; the
// client's connection ends after it.
QuarnHTTPResponse upstreamAnswer(int statusCode, QuarnHTTPResponse::Body body) {
    QuarnHTTPResponse response;
    response.statusCode = statusCode;
    response.body = std::move(body);
    response.closesConnection = true;
    return response;
}

// Whether the reply's beginning is still awaited. An HTTP/1.0 client must not
// be sent interim replies (RFC 9110 section 15.2): for it they are read and
// dropped, and the reply begins with its own status line; any other client
// gets them as they come, so that early hints reach it early.
bool awaitsReplyStart(const QuarnUpstreamReply& reply, bool passesInterim) {
    return reply.statusLine() == QuarnUpstreamReply::StatusLine::pending && !(passesInterim && reply.begun());
}

// Reads until the upstream's status line is in and judged; `received` gets
// the bytes that belong to the reply, and passes on. Returns the client's
// 502 text when the reply cannot begin: an upstream that ends without a byte
// (a worker killed mid-request, a dev server that closes) has not answered,
// one whose first bytes are not an HTTP status line is not an HTTP server,
// and one silent for longer than `silence` may never answer.
asio::awaitable<std::optional<std::string>> awaitReplyStart(QuarnConnectionIO& upstream, QuarnUpstreamReply& reply,
                                                            platform::Bytes& received, bool passesInterim,
                                                            std::chrono::milliseconds silence) {
    const double silenceSeconds = std::chrono::duration<double>(silence).count();
    while (awaitsReplyStart(reply, passesInterim)) {
        std::optional<platform::Bytes> chunk;
        try {
            chunk = co_await upstream.receiveChunk(QuarnHTTPServer::upstreamReadBytes, silenceSeconds);
        } catch (const std::exception& error) {
            co_return std::string("Upstream proxy I/O error: ") + error.what();
        }
        if (!chunk) {
            reply.finish();
            if (received.empty()) co_return std::string(QuarnHTTPServer::upstreamClosedWithoutReply);
            break;
        }
        const std::uint64_t interimBefore = reply.interimBytes();
        chunk->resize(reply.observe(*chunk));
        // The first read is nearly always the whole status line: it is kept as it came.
        if (received.empty()) {
            received = std::move(*chunk);
        } else {
            received.insert(received.end(), chunk->begin(), chunk->end());
        }
        // Interim replies lead the reply, so what is dropped of them lies at the front.
        if (!passesInterim) {
            const auto dropped = static_cast<std::size_t>(reply.interimBytes() - interimBefore);
            received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(dropped));
        }
    }
    // Interim replies the client takes go to it first, and the 502 after them.
    const bool interimPassed = passesInterim && reply.interimBytes() > 0;
    if (reply.statusLine() == QuarnUpstreamReply::StatusLine::invalid && !interimPassed) {
        co_return std::string(QuarnHTTPServer::upstreamReplyNotHTTP);
    }
    co_return std::nullopt;
}

} // namespace

std::string QuarnHTTPServer::buildUpstreamRequestHead(const QuarnHTTPRequest& request, std::string_view upstreamHost,
                                                      std::uint16_t upstreamPort, bool preserveOriginalHost,
                                                      std::string_view clientIP, bool isHTTPS,
                                                      std::uint16_t forwardedPort, std::size_t roomAfterHead) {
    const bool isWebSocket = request.isWebSocketUpgrade();
    // The authority that chose the site is what the upstream is told was asked for.
    const std::optional<std::string_view> authority = request.authority();
    std::size_t fieldBytes = 0;
    for (const auto& [name, value] : request.headers) fieldBytes += name.size() + value.size() + 4;
    const std::string_view requestedHost = authority ? *authority : upstreamHost;

    // Sized for the longest head these fields can make, so it is allocated once.
    std::string head;
    head.reserve(kFixedHeadBytes + request.method.size() + request.target.size() + upstreamHost.size() +
                 2 * requestedHost.size() + fieldBytes + clientIP.size() + roomAfterHead);
    head += request.method;
    head += ' ';
    appendOriginFormTarget(head, request.target);
    head += " HTTP/1.1\r\nHost: ";
    if (preserveOriginalHost) {
        head += requestedHost;
    } else {
        head += upstreamHost;
        head += ':';
        appendDecimal(head, upstreamPort);
    }
    head += "\r\n";
    // The upgrade itself is what a WebSocket request asks the upstream for.
    const std::vector<std::string> hopByHop = connectionOptions(request, isWebSocket);
    const std::string* priorChain = nullptr;
    for (const auto& [name, value] : request.headers) {
        const FoldedName folded(name);
        if (isDroppedRequestHeader(folded) || isListed(hopByHop, folded)) continue;
        if (folded.is("x-forwarded-for")) {
            priorChain = &value;
            continue;
        }
        // Only a WebSocket upgrade is asked of the upstream: any other would
        // switch a connection that is ours to another protocol.
        if ((folded.is("connection") || folded.is("upgrade")) && !isWebSocket) continue;
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        head += "Content-Length: ";
        appendDecimal(head, request.body.size());
        head += "\r\n";
    }
    head += "X-Forwarded-For: ";
    if (priorChain) {
        head += *priorChain;
        head += ", ";
    }
    head += clientIP;
    head += isHTTPS ? "\r\nX-Forwarded-Proto: https" : "\r\nX-Forwarded-Proto: http";
    head += "\r\nX-Forwarded-Port: ";
    appendDecimal(head, forwardedPort);
    head += "\r\nX-Forwarded-Host: ";
    head += requestedHost;
    head += "\r\n";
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

QuarnHTTPResponse QuarnHTTPServer::clientLeftAnswer() {
    QuarnHTTPResponse response = badGateway(kClientLeft);
    response.clientLeft = true;
    return response;
}

std::optional<QuarnHTTPServer::ProxyTarget> QuarnHTTPServer::proxyTargetOf(const LocalSite& site) const {
    const std::shared_ptr<const QuarnRouteTable> table = routes();
    if (const std::optional<ProxyTarget>* target = table->proxyTarget(site)) return *target;
    return parseProxyTarget(site.proxyTargetURL);
}

QuarnHTTPResponse QuarnHTTPServer::invalidProxyTarget(const LocalSite& site) {
    return uncounted(badGateway("Invalid proxy target URL for " + site.domain + ".")).logged(site.name, "proxy");
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::serveReverseProxySite(std::shared_ptr<const LocalSite> site,
                                                                          const Exchange& exchange) {
    std::optional<ProxyTarget> target = proxyTargetOf(*site);
    if (!target) co_return invalidProxyTarget(*site);
    QuarnHTTPResponse response =
        co_await forwardToUpstream(std::move(target->host), target->port, target->usesTLS, false, exchange);
    // Logged in place: a response built here would be one more in the frame.
    response.siteName = site->name;
    response.logKind = exchange.request.isWebSocketUpgrade() ? "ws-proxy" : "proxy";
    co_return std::move(response);
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::forwardToUpstream(std::string upstreamHost,
                                                                      std::uint16_t upstreamPort,
                                                                      bool upstreamUsesTLS,
                                                                      bool preserveOriginalHost,
                                                                      const Exchange& exchange) {
    const QuarnHTTPRequest& request = exchange.request;
    if (upstreamPort == 0) {
        co_return uncounted(badGateway("Invalid upstream port " + std::to_string(upstreamPort) + "."));
    }

    const auto executor = co_await asio::this_coro::executor;
    const ClientLimits limits = clientLimits();
    auto upstream = QuarnConnectionIO::outgoing(upstreamHost, upstreamPort, executor);
    // An upstream that stops taking the request is cut like a client that
    // stops taking a reply.
    upstream->setSendProgress(limits.progressWindow, limits.progressBytes);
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
        failure = "ZentoQuarn could not reach upstream " + upstreamHost + ":" + std::to_string(upstreamPort) + " (" +
                  error.what() + ").";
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
    // The head and the body go out in one send, from the one buffer.
    std::string outgoing = buildUpstreamRequestHead(request, upstreamHost, upstreamPort, preserveOriginalHost,
                                                    exchange.clientAddress, isHTTPS, forwardedPort,
                                                    request.body.size());
    outgoing.append(request.body.begin(), request.body.end());
    try {
        co_await upstream->send(
            std::span(reinterpret_cast<const std::uint8_t*>(outgoing.data()), outgoing.size()));
    } catch (const std::exception& error) {
        failure = std::string("Upstream proxy I/O error: ") + error.what();
    }
    if (failure) {
        upstream->cancel();
        co_return badGateway(*failure);
    }

    // The reply has begun once its status line is in and reads as HTTP;
    // until then a failure or an end is the client's 502. A client that
    // leaves meanwhile (a reset: one that only ended its stream still reads)
    // ends the wait: nobody is left to answer.
    QuarnUpstreamReply reply(request.method == "HEAD");
    const bool passesInterim = request.version != "HTTP/1.0";
    platform::Bytes received;
    exchange.client.watchPeer(upstream);
    failure = co_await awaitReplyStart(*upstream, reply, received, passesInterim, limits.upstreamSilence);
    if (exchange.client.stopWatchingPeer()) {
        upstream->cancel();
        co_return clientLeftAnswer();
    }
    if (failure) {
        upstream->cancel();
        co_return badGateway(*failure);
    }
    // An upgrade goes on in both directions whatever the upstream answered:
    // after a refusal the client may go on with plain requests on the same
    // connection. The log tells a refusal from a switch by the upstream's status.
    if (request.isWebSocketUpgrade()) {
        co_return upstreamAnswer(reply.statusCode(),
                                 QuarnHTTPResponse::RelayBody{std::move(upstream), std::move(received)});
    }
    const std::uint64_t receivedAt = passesInterim ? 0 : reply.interimBytes();
    co_return upstreamAnswer(200, QuarnHTTPResponse::UpstreamBody{std::move(upstream), std::move(received), nullptr,
                                                                  reply, limits.upstreamSilence, receivedAt});
}

} // namespace zentoquarn
