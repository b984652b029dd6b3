#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/FileServing.hpp"
#include "Platform/TLSClientOptions.hpp"
#include "Platform/TLSServerOptions.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPResponse.hpp"
#include "ZentoQuarnCore/Engine/QuarnRouteTable.hpp"
#include "ZentoQuarnCore/Engine/QuarnSharedSnapshot.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/QuarnHTTPRuntimeStatus.hpp"
#include "ZentoQuarnCore/Models/QuarnRequestLog.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class ServerRuntime;
} // namespace platform

namespace zentoquarn {

class PHPWorkerPool;
class QuarnLoopbackAcceptor;
class QuarnConnectionIO;
class QuarnTLSManager;

// The loopback HTTP server of the product: listeners on 127.0.0.1 (and, for a
// fixed port, ::1), one session coroutine per connection running the HTTP/1.1
// request loop, routing by Host to a site of the routing table, and the
// built-in answers (root-CA download, dashboard, redirect to HTTPS). Handlers
// return a QuarnHTTPResponse; the session writes it and logs the exchange.
//
// The host constructs it with `make`, sets the callbacks, pushes a routing
// table and starts it; `stop` ends the listeners only. The server owns its
// threads: `shutdown` (or dropping the server) ends its connections and joins
// them. Callbacks run on the server's threads (or the caller's, for the
// statuses start and stop publish) outside every lock.
class QuarnHTTPServer : public std::enable_shared_from_this<QuarnHTTPServer> {
    struct Token {};

public:
    using Clock = std::chrono::steady_clock;
    using RequestLogCallback = std::function<void(const QuarnRequestLog&)>;
    using StatusCallback = std::function<void(const QuarnHTTPRuntimeStatus&)>;

    static constexpr std::string_view workerQueueLabel = "com.kelvane.zentoquarn.http.worker";
    // The content type of every plain-text reply the server writes itself.
    static constexpr std::string_view plainTextContentType = "text/plain; charset=utf-8";
    static constexpr std::string_view hstsHeaderValue = "max-age=31536000; includeSubDomains";

    // `workerThreads` 0 means one per processor. Without a PHP worker pool,
    // PHP sites answer a 502 that says so.
    static std::shared_ptr<QuarnHTTPServer> make(std::shared_ptr<QuarnTLSManager> tlsManager,
                                                 unsigned workerThreads = 0,
                                                 std::shared_ptr<PHPWorkerPool> phpPool = nullptr);
    QuarnHTTPServer(Token, std::shared_ptr<QuarnTLSManager> tlsManager, unsigned workerThreads,
                    std::shared_ptr<PHPWorkerPool> phpPool);
    ~QuarnHTTPServer();
    QuarnHTTPServer(const QuarnHTTPServer&) = delete;
    QuarnHTTPServer& operator=(const QuarnHTTPServer&) = delete;

    // ----- The host's interface -------------------------------------------------

    void setCallbacks(RequestLogCallback onRequestLogged, StatusCallback onStatusChanged);

    // The sites are kept as given (disabled ones are listed on the dashboard
    // but never routed); an empty TLD list stands for "test".
    void updateRoutingTable(std::vector<LocalSite> sites, std::vector<std::string> configuredTLDs,
                            bool portBridgeActive, bool autoRedirectHTTPToHTTPS, bool includeHSTSHeader);

    QuarnHTTPRuntimeStatus currentStatus() const;

    // Always stops first. Port 0 binds a port the system chooses (and no IPv6
    // twin). Outcomes arrive through the status, never as exceptions.
    void start(std::uint16_t httpPort, std::optional<std::uint16_t> httpsPort, bool enableHTTPS);

    // Moves HTTPS alone to `httpsPort` (nothing: HTTPS off) while HTTP and
    // every open connection go on. The new port is bound before the former
    // one is let go: when it cannot be had, HTTPS that was serving stays
    // where it was, its status untouched, and the system's error is given;
    // HTTPS that was not serving reports the failure as `start` does.
    std::error_code moveHTTPS(std::optional<std::uint16_t> httpsPort);

    // Ends the listeners; connections already accepted run to their end.
    void stop();

    // Stops, then ends every open connection and joins the server's threads;
    // the server serves nothing afterwards. Destroying the server does this
    // too. Never called from the server's own threads (its callbacks).
    void shutdown();

    // The connections open now, from their accept to their end.
    std::size_t openConnectionCount();
    // Request bytes all connections hold now, against the request budget.
    std::uint64_t heldRequestBytes() const { return budgetedRequestBytes_.load(std::memory_order_relaxed); }

    // What a slow or large client may cost. Past a deadline the connection
    // closes as on a read time-out; tests shorten them.
    struct ClientLimits {
        // From a request's first byte to the blank line after its head,
        // however steadily the bytes arrive.
        std::chrono::milliseconds requestHead{60'000};
        // From an HTTPS connection's start to its finished handshake, the
        // ClientHello read in the clear included (minting a certificate is
        // the server's own time and does not count).
        std::chrono::milliseconds tlsHandshake{10'000};
        // A request body, and a response the client takes, must move by at
        // least `progressBytes` (or to their end) in every window of this
        // length.
        std::chrono::milliseconds progressWindow{60'000};
        std::size_t progressBytes = 65'536;
        // The longest an upstream (a proxy target or a PHP worker) may stay
        // silent, before its reply begins or within it; the client is
        // watched for its end meanwhile.
        std::chrono::milliseconds upstreamSilence{300'000};
        // Request bytes held across all connections (what each request took
        // and the read not yet taken, never what a head announced); a connection
        // that would pass it gets 503 with Retry-After. One request holds at
        // most the 25 MB ceiling, so no single client can take it all.
        std::uint64_t requestBodyBudget = 128ull << 20;
    };
    void setClientLimits(const ClientLimits& limits);
    ClientLimits clientLimits() const;

    // ----- Routing and built-in pages -------------------------------------------

    // The enabled site answering `host`: an exact domain or alias first, else
    // the longest parent name.
    std::optional<LocalSite> resolveSite(std::string_view host) const;

    std::string buildStatusDashboardHTML(std::string_view requestedHost, bool isHTTPS) const;

    // ----- HTTPS ----------------------------------------------------------------

    // Most bytes of a ClientHello looked at before the handshake.
    static constexpr std::size_t maxClientHelloBytes = 16'384;
    // The one protocol offered through ALPN.
    static constexpr std::string_view httpsApplicationProtocol = "http/1.1";

    // The certificate for one HTTPS connection: the server name it asked for
    // (or the fallback "zentoquarn." + first TLD when it named none, or a name
    // no enabled site answers), and the site name the certificate is named
    // after when the server name is that name or one label below it.
    struct TLSNames {
        std::string serverName;
        std::optional<std::string> canonicalDomain;
        bool operator==(const TLSNames&) const = default;
    };
    TLSNames chooseTLSNames(const platform::Bytes& clientHello) const;

    // Reads the first TLS record in the clear (at most `maxClientHelloBytes`,
    // 5 s for each read); stops early at bytes that are not a handshake.
    // Throws the read's QuarnIOError, and connectionClosed when the stream
    // ends first.
    // No read goes past `deadline`: reaching it throws timeout.
    static asio::awaitable<platform::Bytes> readCompleteTLSClientHello(
        QuarnConnectionIO& io, Clock::time_point deadline = Clock::time_point::max());

    // The text escaping of the dashboard.
    static std::string escapeHTML(std::string_view text);

    // ----- Static files -----------------------------------------------------------

    // The outcome of mapping a request path onto a site's document root.
    struct StaticFileResolution {
        enum class Kind { file, notFound, forbidden, badRequest, skipToDynamic };
        Kind kind = Kind::notFound;
        // `file`: the fully resolved file; `notFound`: the decoded request
        // path; `forbidden` and `badRequest`: the message for the client.
        std::string payload;

        static StaticFileResolution file(const std::filesystem::path& path) { return {Kind::file, path.string()}; }
        static StaticFileResolution file(std::string path) { return {Kind::file, std::move(path)}; }
        static StaticFileResolution notFound(std::string path) { return {Kind::notFound, std::move(path)}; }
        static StaticFileResolution forbidden(std::string message) { return {Kind::forbidden, std::move(message)}; }
        static StaticFileResolution badRequest(std::string message) { return {Kind::badRequest, std::move(message)}; }
        static StaticFileResolution skipToDynamic() { return {Kind::skipToDynamic, {}}; }

        bool operator==(const StaticFileResolution&) const = default;
    };

    // Files up to this size go out in memory with the head in one write;
    // larger ones are copied to the socket by the system (sendfile) on a
    // plain connection and streamed over TLS. Over loopback, reading a file
    // into memory no one clears first and sending it stays ahead of sendfile
    // up to this size.
    static constexpr std::uint64_t inMemoryFileLimit = 524'288;
    static constexpr std::size_t streamChunkSize = 65'536;
    // The most one read from an upstream (a proxy target or a PHP worker) takes.
    static constexpr std::size_t upstreamReadBytes = 65'536;
    // The 502 texts of an upstream whose own reply never begins: it ended
    // without one (interim replies aside), or what it sent is not HTTP.
    static constexpr std::string_view upstreamClosedWithoutReply =
        "Upstream proxy I/O error: the upstream closed the connection without a reply.";
    static constexpr std::string_view upstreamReplyNotHTTP =
        "Upstream proxy I/O error: the upstream's reply is not HTTP.";

    // Maps `path` (without query, still percent-encoded) to a file under
    // `documentRoot`, refusing traversal, hidden names and links that leave
    // the document root (or, for a document root inside the project, the
    // project). PHP sites block scripts and fall through to PHP; static sites
    // fall back to the root "index.html" for extension-less paths.
    static StaticFileResolution resolveStaticFile(std::string_view path, const std::filesystem::path& documentRoot,
                                                  const std::filesystem::path& projectRoot, bool allowSPAFallback,
                                                  bool blockDynamicScripts);

    // The first range of a "Range" header as inclusive byte positions, or
    // nothing when it is malformed or not satisfiable.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parseByteRange(std::string_view header,
                                                                                std::int64_t fileSize);

    // Percent-decoding that fails on a malformed escape or on bytes that are
    // not UTF-8.
    static std::optional<std::string> percentDecoded(std::string_view text);

    // Whether a file with this extension (any letter case) is a script that a
    // PHP site must never send as bytes.
    static bool isDynamicScriptExtension(std::string_view extension);

    // The client side of one exchange. `plain` when bytes may go to the
    // connection's socket directly (plain HTTP), so that files can be sent
    // without copying them through the process. `replyBuffer` is where small
    // file replies are built, kept from one reply of the connection to the
    // next.
    struct ClientStream {
        std::shared_ptr<QuarnConnectionIO> io;
        bool plain = false;
        platform::Bytes replyBuffer = {};
    };

    // What went out for one response, as the request log reports it.
    struct Delivery {
        // The whole response went out and the connection may carry another.
        bool complete = false;
        int statusCode = 200;
        std::int64_t bytes = 0;
        // The response did not go out whole: the client left or stopped
        // taking it, or its upstream or file failed before its end.
        bool cutShort = false;
    };

    // Writes `response` to `client`: bytes with their head in one write (the
    // head alone for HEAD); a file's head alone for HEAD or an empty slice,
    // the bytes in memory with the head up to `inMemoryFileLimit`, above it
    // the head and the file by the system on a plain connection and streamed
    // over TLS (a file that cannot be read gets a 500 and counts as a 500); an
    // upstream's reply verbatim; a relay until either side ends.
    static asio::awaitable<Delivery> writeResponse(QuarnHTTPResponse& response, bool isHead, bool keepAlive,
                                                   ClientStream& client);

    // The lookup with the attributes its last check read, and the file it
    // names opened by that check (a regular file): serving it then needs no
    // second look, and what is sent is what was checked.
    struct StaticFileLookup {
        StaticFileLookup(StaticFileResolution found) : resolution(std::move(found)) {}
        StaticFileLookup(StaticFileResolution found, platform::FileAttributes checked, platform::ReadableFile opened)
            : resolution(std::move(found)), attributes(checked), readable(std::move(opened)) {}
        StaticFileResolution resolution;
        std::optional<platform::FileAttributes> attributes;
        platform::ReadableFile readable;
    };
    static StaticFileLookup lookUpStaticFile(std::string_view path, const std::string& documentRoot,
                                             const std::string& projectRoot, bool allowSPAFallback,
                                             bool blockDynamicScripts);

    // ----- Upstreams (reverse proxy and PHP workers) ----------------------------------

    // Where a reverse-proxy site's target points; nothing when it names no host.
    using ProxyTarget = QuarnRouteTable::ProxyTarget;
    static std::optional<ProxyTarget> parseProxyTarget(std::optional<std::string> proxyTargetURL) {
        return QuarnRouteTable::parseProxyTarget(proxyTargetURL);
    }

    // The request head an upstream receives: the client's headers minus the
    // framing and forwarding ones, the forwarding headers, and (except for a
    // WebSocket upgrade) a connection that closes after the reply. The string
    // has room for `roomAfterHead` more bytes, for a body sent with the head.
    static std::string buildUpstreamRequestHead(const QuarnHTTPRequest& request, std::string_view upstreamHost,
                                                std::uint16_t upstreamPort, bool preserveOriginalHost,
                                                std::string_view clientIP, bool isHTTPS,
                                                std::uint16_t forwardedPort, std::size_t roomAfterHead = 0);

private:
    struct MutableState {
        QuarnHTTPRuntimeStatus status;
    };

    enum class Side { http, https };

    // Listeners and status. The workers accept from one socket on the port,
    // bound when the group is made (throws std::system_error), each through
    // a listener of its own, and serve what they accept on their own thread
    // once started.
    using ListenerGroup = std::vector<std::shared_ptr<QuarnLoopbackAcceptor>>;
    ListenerGroup makeListeners(asio::ip::address address, std::uint16_t port);
    // The twins on ::1 of a fixed port; none where the system has no IPv6.
    ListenerGroup makeIPv6Twins(std::uint16_t port);
    void startListeners(const ListenerGroup& listeners, Side serves, std::optional<Side> reportsFailureAs,
                        std::uint16_t requestedPort);
    // `error` is absent for a listener that is ready; `code` is the system's
    // error behind it, when it has one.
    void handleListenerState(std::optional<std::string> error, Side side, std::uint16_t requestedPort,
                             std::error_code code = {});
    void publishStatus(const QuarnHTTPRuntimeStatus& status);

    // One exchange as its handler sees it: the request, who sent it, whether
    // it came over HTTPS, and when its first byte arrived. `client` is the
    // connection it came on, which a handler only watches for its end while
    // it waits (the session alone writes to it).
    struct Exchange {
        const QuarnHTTPRequest& request;
        std::string_view clientAddress;
        bool isHTTPS = false;
        Clock::time_point start;
        QuarnConnectionIO& client;
    };

    // The session of one connection: start, the TLS handshake for HTTPS,
    // then the request loop until the connection ends. It runs on one of the
    // server's own threads, which `shutdown` joins before the server goes
    // away, so it needs no hold on the server.
    asio::awaitable<void> runSession(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer, Side side);
    // Reads the ClientHello, mints the identity it asks for on the
    // certificate runtime and shakes hands; false ends the connection.
    asio::awaitable<bool> handshakeTLS(QuarnConnectionIO& io, Clock::time_point deadline);
    asio::awaitable<void> serveRequests(ClientStream& client, bool isHTTPS, const ClientLimits& limits);
    // Routes one request, writes the answer and logs the exchange; true when
    // the connection carries on.
    asio::awaitable<bool> respond(const Exchange& exchange, ClientStream& client, bool allowKeepAlive);
    static asio::awaitable<Delivery> sendFile(const QuarnHTTPResponse::FileBody& body, QuarnHTTPResponse& response,
                                              bool isHead, bool keepAlive, ClientStream& client);
    void deliverRequestLog(const Exchange& exchange, const Delivery& delivery,
                           const std::optional<std::string>& siteName, std::string_view upstreamKind) const;

    // Routing and the built-in answers (root-CA download, dashboard, redirect
    // to HTTPS). Every handler returns the response; none writes.
    // `resolveSite` without copying the site out of the routing table.
    std::shared_ptr<const LocalSite> findSite(std::string_view host) const;
    // The answer to a request; the site it names is kept alive until the
    // answer is through.
    asio::awaitable<QuarnHTTPResponse> route(const Exchange& exchange);
    asio::awaitable<QuarnHTTPResponse> routeCertificateDownload(const Exchange& exchange);
    asio::awaitable<QuarnHTTPResponse> routeToSite(const Exchange& exchange);
    // A response known at once, handed out as every answer is.
    static asio::awaitable<QuarnHTTPResponse> answered(QuarnHTTPResponse response);
    asio::awaitable<std::optional<QuarnHTTPResponse>> serveRootCertificate();
    QuarnHTTPResponse serveDashboard(const Exchange& exchange, const std::string& host) const;
    QuarnHTTPResponse redirectToHTTPS(const Exchange& exchange, const LocalSite& site, const std::string& host,
                                      std::uint16_t httpsPort, bool portBridgeActive) const;
    static QuarnHTTPResponse serveUnavailableKind(const LocalSite& site);

    // Reverse-proxy and PHP sites.
    asio::awaitable<QuarnHTTPResponse> serveReverseProxySite(std::shared_ptr<const LocalSite> site,
                                                             const Exchange& exchange);
    // The site's target: parsed when the route table was built; a site from
    // a table replaced since is parsed here, with the same result.
    std::optional<ProxyTarget> proxyTargetOf(const LocalSite& site) const;
    // The 502 for a site whose target cannot be used; the log counts no bytes.
    static QuarnHTTPResponse invalidProxyTarget(const LocalSite& site);
    // Connects, sends the request and waits for the reply to begin: the
    // reply to pass on, the relay for a WebSocket upgrade, or a 502.
    asio::awaitable<QuarnHTTPResponse> forwardToUpstream(std::string upstreamHost, std::uint16_t upstreamPort,
                                                         bool upstreamUsesTLS, bool preserveOriginalHost,
                                                         const Exchange& exchange);
    asio::awaitable<QuarnHTTPResponse> servePHPSite(std::shared_ptr<const LocalSite> site, const Exchange& exchange);
    asio::awaitable<QuarnHTTPResponse> forwardToPHPWorker(std::shared_ptr<const LocalSite> site,
                                                          const Exchange& exchange);
    // What an upstream spoken to over TLS must chain to: the system's store,
    // plus the product's root when it has one, so development servers using
    // certificates of our own authority are accepted. Made again only when
    // the root changes.
    std::shared_ptr<const platform::TLSClientOptions> upstreamTLSOptions();
    // A 502 "Bad Gateway" with a plain-text body, which the log counts; the
    // connection ends after it.
    static QuarnHTTPResponse badGateway(std::string_view body);
    // The answer for a client that left before its upstream's reply began.
    static QuarnHTTPResponse clientLeftAnswer();

    // Static sites.
    QuarnHTTPResponse serveStaticSite(const LocalSite& site, const Exchange& exchange) const;
    // `lookup`: what the lookup already learnt of the file (its attributes,
    // the file opened, which the response takes); what it lacks is read here.
    QuarnHTTPResponse serveResolvedStaticFile(const std::string& file, const LocalSite& site,
                                              const Exchange& exchange, std::string_view logKind,
                                              StaticFileLookup* lookup = nullptr) const;
    std::shared_ptr<const QuarnRouteTable> routes() const { return routes_.load(); }
    // The ports the status reports and whether HTTPS serves, as every
    // request may ask for them: without the state lock.
    struct ServingPorts {
        std::uint16_t http = 0;
        std::uint16_t https = 0;
        bool httpsRunning = false;
    };
    ServingPorts servingPorts() const;
    // Called with the state lock held, whenever the status changes.
    void noteServingPorts(const QuarnHTTPRuntimeStatus& status);

    std::shared_ptr<QuarnTLSManager> tlsManager_;
    std::shared_ptr<PHPWorkerPool> phpPool_;
    // The connections open now, so that `shutdown` can end them. Declared
    // before the runtimes: a connection still pending when they go away
    // unlists itself as they are destroyed. A connection is listed for as
    // long as it lives, and closed at once when it comes during a shutdown.
    class SessionRegistration {
    public:
        SessionRegistration(QuarnHTTPServer& server, const std::shared_ptr<QuarnConnectionIO>& io);
        ~SessionRegistration();
        SessionRegistration(const SessionRegistration&) = delete;
        SessionRegistration& operator=(const SessionRegistration&) = delete;

    private:
        QuarnHTTPServer& server_;
        const QuarnConnectionIO* key_;
    };
    // Spread over shards by connection, each with its lock on a cache line
    // of its own: connections opening and closing on different workers
    // rarely meet on one lock.
    struct alignas(64) SessionShard {
        std::mutex lock;
        std::condition_variable ended;
        std::unordered_map<const QuarnConnectionIO*, std::weak_ptr<QuarnConnectionIO>> sessions;
    };
    static constexpr std::size_t sessionShardCount = 16;
    static SessionShard& shardOf(std::array<SessionShard, sessionShardCount>& shards, const QuarnConnectionIO* key);
    std::array<SessionShard, sessionShardCount> sessionShards_;
    std::atomic<bool> shuttingDown_{false};

    // One single-threaded runtime per worker, each accepting through a
    // listener of its own: a connection never shares its thread's event
    // queue with more threads than its own, which keeps hand-offs cheap.
    std::vector<std::shared_ptr<platform::ServerRuntime>> workers_;
    // Where certificates are minted, away from the network threads.
    std::shared_ptr<platform::ServerRuntime> certificateRuntime_;
    platform::TLSServerOptions tlsOptions_{std::string(httpsApplicationProtocol)};
    std::mutex upstreamTLSLock_;
    std::shared_ptr<const platform::TLSClientOptions> upstreamTLSOptions_;
    platform::Bytes upstreamTLSRoot_;

    // Replaced as a whole by each configuration push; requests read it without a lock.
    QuarnSharedSnapshot<QuarnRouteTable> routes_{std::make_shared<const QuarnRouteTable>()};
    QuarnSharedSnapshot<RequestLogCallback> onRequestLogged_{nullptr};
    std::atomic<std::shared_ptr<const StatusCallback>> onStatusChanged_;
    mutable std::mutex stateLock_;
    MutableState state_;
    // `servingPorts` packed in one word, away from the lock's cache line.
    alignas(64) std::atomic<std::uint64_t> servingPorts_{0};
    // Read by every connection as it starts, set by tests before they connect.
    mutable std::mutex limitsLock_;
    ClientLimits limits_;
    // Request bytes held now by all connections, against the budget.
    std::atomic<std::uint64_t> budgetedRequestBytes_{0};

    std::mutex listenerLock_;
    ListenerGroup httpListeners_;
    ListenerGroup httpsListeners_;
    ListenerGroup httpIPv6Listeners_;
    ListenerGroup httpsIPv6Listeners_;
};

} // namespace zentoquarn
