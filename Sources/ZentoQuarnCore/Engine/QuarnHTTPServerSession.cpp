// QuarnHTTPServer: the session of one connection, top to bottom. It accepts,
// shakes hands when the connection is HTTPS, then reads, parses, routes and
// answers requests until the connection ends; it writes every response a
// handler returns and logs each exchange once.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/ServerRuntime.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPResponse.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <variant>

namespace zentoquarn {

namespace {

constexpr double kSessionStartTimeoutSeconds = 8;
constexpr double kHandshakeTimeoutSeconds = 8;
// A read takes what came, up to this much; it holds no buffer while it waits.
constexpr std::size_t kReadBytes = 65'536;
// The read time-out and the request count are what the codec's Keep-Alive
// header announces to clients ("timeout=15, max=100").
constexpr double kReadTimeoutSeconds = 15;
constexpr std::size_t kMaxBufferedBytes = 26'214'400;
constexpr int kMaxRequestsPerConnection = 100;

constexpr std::string_view kPayloadTooLargeBody = "Request payload exceeded 25 MB limit.";
constexpr std::string_view kBusyBody = "Service Unavailable: too many request bodies are being received; retry shortly.";
// What a client refused for the request budget is told to wait, in seconds.
constexpr std::string_view kBusyRetryAfter = "5";
constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";
// How long a client that ended its stream is given to take a forwarded reply
// before it counts as delivered.
constexpr std::chrono::milliseconds kReplyTakenWait{1'000};
// A file up to this size is sent from the memory the connection keeps for
// its replies; a larger one from memory of its own, which the connection does
// not keep.
constexpr std::size_t kKeptReplyFileBytes = 8'192;

// The connection errors go out head and body in one write, and the
// connection ends after them whatever the client asked for.
platform::Bytes connectionErrorReply(int statusCode, std::string_view reasonPhrase, std::string_view body,
                                     std::string_view retryAfter = {}) {
    QuarnHTTPHeaders headers{{"Content-Type", "text/plain; charset=utf-8"}};
    if (!retryAfter.empty()) headers.emplace_back("Retry-After", std::string(retryAfter));
    platform::Bytes reply =
        QuarnHTTPWireCodec::serializeResponseHeaders(statusCode, reasonPhrase, headers, body.size(), false);
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

// The request bytes one connection holds, counted against the server's
// budget when they arrive and given back when the request is through. No
// receive holds a buffer while it waits, so a connection waiting for its
// first bytes, or between requests, holds nothing, and a few bytes of a head
// hold a few bytes.
class BudgetReservation {
public:
    BudgetReservation(std::atomic<std::uint64_t>& pool, std::uint64_t budget) : pool_(pool), budget_(budget) {}
    ~BudgetReservation() { shrinkTo(0); }
    BudgetReservation(const BudgetReservation&) = delete;
    BudgetReservation& operator=(const BudgetReservation&) = delete;

    // Holds at least `bytes`; false, holding what it held, when that would
    // take the pool past the budget.
    bool cover(std::uint64_t bytes) {
        if (bytes <= held_) return true;
        const std::uint64_t more = bytes - held_;
        std::uint64_t current = pool_.load(std::memory_order_relaxed);
        do {
            if (current + more > budget_) return false;
        } while (!pool_.compare_exchange_weak(current, current + more, std::memory_order_relaxed));
        held_ = bytes;
        return true;
    }

    // Gives back what lies above `bytes`.
    void shrinkTo(std::uint64_t bytes) {
        if (bytes >= held_) return;
        pool_.fetch_sub(held_ - bytes, std::memory_order_relaxed);
        held_ = bytes;
    }

    // Holds exactly `bytes`: gives back what lies above them, or takes more
    // as `cover` does.
    bool holdExactly(std::uint64_t bytes) {
        shrinkTo(bytes);
        return bytes <= held_ || cover(bytes);
    }

private:
    std::atomic<std::uint64_t>& pool_;
    const std::uint64_t budget_;
    std::uint64_t held_ = 0;
};

// True when every byte went out.
asio::awaitable<bool> sendAll(QuarnConnectionIO& io, std::span<const std::uint8_t> bytes) {
    try {
        co_await io.send(bytes);
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

asio::awaitable<bool> sendAll(QuarnConnectionIO& io, platform::Bytes bytes) {
    const std::span<const std::uint8_t> view(bytes);
    co_return co_await sendAll(io, view);
}

// Reads a connection's requests one at a time with their limits: the wait for
// first bytes, the head's deadline, the body's progress rule, the 25 MB
// ceiling, the shared budget and the interim "100 Continue". Each call
// yields the next whole request, or the refusal to send before the
// connection ends, or nothing when it just ends (the peer finished, went
// silent or failed).
class RequestReader {
public:
    struct Outcome {
        std::optional<QuarnHTTPRequest> request;
        // Sent before the connection ends; only without a request.
        platform::Bytes refusal;
        // When the request's first byte arrived.
        QuarnHTTPServer::Clock::time_point start;
    };

    RequestReader(QuarnConnectionIO& io, const QuarnHTTPServer::ClientLimits& limits,
                  std::atomic<std::uint64_t>& budgetPool)
        : io_(io), parser_(kMaxBufferedBytes), budget_(budgetPool, limits.requestBodyBudget),
          headDeadline_(std::chrono::duration_cast<Clock::duration>(limits.requestHead)),
          progressWindow_(std::chrono::duration_cast<Clock::duration>(limits.progressWindow)),
          progressBytes_(limits.progressBytes) {}

    asio::awaitable<Outcome> next();

    // The request answered: its bytes go back to the budget; what followed
    // it in the same read (a pipelined request) stays held and is read next
    // without waiting.
    void finishRequest() {
        budget_.shrinkTo(pending_.capacity());
        started_ = pendingStart_ < pending_.size();
        if (started_) start_ = Clock::now();
        interimSent_ = false;
        bodyWindowEnd_.reset();
    }

private:
    using Clock = QuarnHTTPServer::Clock;
    using State = QuarnHTTPRequestParser::State;

    static Outcome refusal(platform::Bytes reply) { return Outcome{std::nullopt, std::move(reply), {}}; }
    // The time the next read may wait; nothing once the head's deadline or
    // the body's progress window has run out.
    std::optional<double> readTimeout();

    QuarnConnectionIO& io_;
    QuarnHTTPRequestParser parser_;
    BudgetReservation budget_;
    const Clock::duration headDeadline_;
    const Clock::duration progressWindow_;
    const std::size_t progressBytes_;
    // Received bytes the parser has not taken yet: what follows a request
    // in the same read belongs to the next one. Let go as soon as the parser
    // has taken it all, so that a stalled body holds its own bytes and not
    // the read they came in as well.
    platform::Bytes pending_;
    std::size_t pendingStart_ = 0;
    Clock::time_point start_ = Clock::now();
    bool started_ = false;
    bool interimSent_ = false;
    // The body under way must move by `progressBytes_` before this instant;
    // reaching it with less, the connection is cut.
    std::optional<Clock::time_point> bodyWindowEnd_;
    std::size_t bodyMark_ = 0;
};

std::optional<double> RequestReader::readTimeout() {
    double timeout = kReadTimeoutSeconds;
    // A head that has begun must end in time however often bytes trickle
    // in: a client sending one byte a second would otherwise hold the
    // connection for ever.
    if (started_ && parser_.state() == State::head) {
        const double left = std::chrono::duration<double>(start_ + headDeadline_ - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        timeout = std::min(timeout, left);
    }
    // A body must keep moving: a client trickling it a byte at a time, or a
    // small chunk now and then, is cut at the end of a window in which too
    // little came.
    if (parser_.state() == State::body) {
        const Clock::time_point now = Clock::now();
        if (!bodyWindowEnd_) {
            bodyWindowEnd_ = now + progressWindow_;
            bodyMark_ = parser_.consumedBytes();
        } else if (now >= *bodyWindowEnd_) {
            if (parser_.consumedBytes() - bodyMark_ < progressBytes_) return std::nullopt;
            bodyWindowEnd_ = now + progressWindow_;
            bodyMark_ = parser_.consumedBytes();
        }
    }
    return timeout;
}

asio::awaitable<RequestReader::Outcome> RequestReader::next() {
    for (;;) {
        if (pendingStart_ < pending_.size()) {
            pendingStart_ += parser_.feed(std::span<const std::uint8_t>(pending_).subspan(pendingStart_));
            if (pendingStart_ == pending_.size()) {
                pending_ = platform::Bytes();
                pendingStart_ = 0;
            }
            // What the request now holds (its bytes and the room its body
            // has grown) and the read while part of it waits count against
            // the budget shared by all connections; past it the client is
            // asked to come back. Never what a head merely announced.
            if (!budget_.holdExactly(parser_.heldBytes() + pending_.capacity())) {
                co_return refusal(connectionErrorReply(503, "Service Unavailable", kBusyBody, kBusyRetryAfter));
            }
        }
        // A request whose Host fields name no single site is refused as soon
        // as its head is in, before its body is read.
        if (parser_.headComplete() && !parser_.hostError().empty() && parser_.state() != State::invalid) {
            co_return refusal(connectionErrorReply(400, "Bad Request", "Bad Request: " + parser_.hostError()));
        }
        switch (parser_.state()) {
        case State::invalid:
            co_return refusal(parser_.versionNotSupported()
                                  ? connectionErrorReply(505, "HTTP Version Not Supported",
                                                         "HTTP Version Not Supported: " + parser_.error())
                                  : connectionErrorReply(400, "Bad Request", "Bad Request: " + parser_.error()));
        case State::payloadTooLarge:
            co_return refusal(connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody));
        case State::done: {
            Outcome outcome{parser_.takeRequest(), {}, start_};
            parser_.reset();
            co_return outcome;
        }
        case State::head:
        case State::body:
            break;
        }

        // Asked for once per request, and only while the body is still to
        // come. A failed interim reply tells the client nothing it needs.
        if (parser_.state() == State::body && parser_.expectsContinue() && !interimSent_) {
            platform::Bytes interim = platform::bytesFromString(kContinueReply);
            co_await sendAll(io_, std::move(interim));
            interimSent_ = true;
        }
        const std::optional<double> timeout = readTimeout();
        if (!timeout) co_return Outcome{};
        std::optional<platform::Bytes> chunk;
        try {
            chunk = co_await io_.receiveChunk(kReadBytes, *timeout);
        } catch (const std::exception&) {
            co_return Outcome{}; // time-out or failure: the connection just ends
        }
        // The peer finished sending; every complete request was answered.
        if (!chunk) co_return Outcome{};
        if (chunk->empty()) continue;
        if (!started_) start_ = Clock::now();
        started_ = true;
        if (parser_.consumedBytes() + chunk->size() > kMaxBufferedBytes) {
            co_return refusal(connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody));
        }
        // What arrived counts before it is taken: the request will hold at
        // least its bytes so far and these. Bytes that land in room its body
        // already has, and that is charged, are not charged again.
        if (!budget_.cover(std::max<std::uint64_t>(parser_.heldBytes(), parser_.consumedBytes() + chunk->size()))) {
            co_return refusal(connectionErrorReply(503, "Service Unavailable", kBusyBody, kBusyRetryAfter));
        }
        pending_ = std::move(*chunk);
    }
}


// Runs on the certificate runtime: a first visit may run openssl for a while,
// which must not hold up a network thread.
asio::awaitable<std::optional<platform::TLSIdentity>> mintIdentity(std::shared_ptr<QuarnTLSManager> manager,
                                                                   std::string host,
                                                                   std::optional<std::string> canonicalDomain) {
    try {
        co_return manager->identity(host, canonicalDomain);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// How passing an upstream's reply on ended.
enum class ReplyEnd { framing, upstreamEnded, upstreamFailed, clientFailed, clientEnded };

// Passes an upstream's reply on verbatim but for its final head's connection
// fields: what came already, then every chunk until the reply is whole by
// its framing, the upstream ends or fails or falls silent for longer than
// `silence`, or the client fails. Bytes past the reply's end are not passed
// on: the client would take them for a reply of their own. When the reply's
// own head never begins after its interim ones (the upstream ends, fails or
// falls silent, or sends what is not HTTP), `failure` says why, for the 502
// that follows them.
asio::awaitable<void> copyUpstreamReply(QuarnHTTPResponse::UpstreamBody& reply, QuarnConnectionIO& client,
                                        ReplyEnd& end, std::string& failure) {
    QuarnConnectionIO& upstream = *reply.upstream;
    QuarnUpstreamReply& reader = reply.reply;
    const double silence = std::chrono::duration<double>(reply.silence).count();
    QuarnClosingReplyCopy copy(reply.receivedAt);
    platform::Bytes chunk = copy.pass(std::move(reply.received), reader);
    const auto begun = [&] { return reader.statusLine() == QuarnUpstreamReply::StatusLine::valid; };
    for (;;) {
        if (!chunk.empty() && !co_await sendAll(client, std::move(chunk))) {
            end = ReplyEnd::clientFailed;
            co_return;
        }
        if (reader.statusLine() == QuarnUpstreamReply::StatusLine::invalid) {
            failure = QuarnHTTPServer::upstreamReplyNotHTTP;
            end = ReplyEnd::upstreamFailed;
            co_return;
        }
        if (reader.whole()) {
            end = ReplyEnd::framing;
            co_return;
        }
        std::optional<platform::Bytes> next;
        try {
            next = co_await upstream.receiveChunk(QuarnHTTPServer::upstreamReadBytes, silence);
        } catch (const std::exception& error) {
            // A reply already begun just ends.
            if (!begun()) failure = std::string("Upstream proxy I/O error: ") + error.what();
            end = ReplyEnd::upstreamFailed;
            co_return;
        }
        if (!next) {
            reader.finish();
            platform::Bytes unfinished = copy.finish();
            end = ReplyEnd::upstreamEnded;
            if (!begun()) {
                failure = unfinished.empty() ? QuarnHTTPServer::upstreamClosedWithoutReply
                                             : QuarnHTTPServer::upstreamReplyNotHTTP;
                co_return;
            }
            // A head the upstream never finished still reaches the client.
            if (!unfinished.empty() && !co_await sendAll(client, std::move(unfinished))) {
                end = ReplyEnd::clientFailed;
            }
            co_return;
        }
        next->resize(reader.observe(*next));
        chunk = copy.pass(std::move(*next), reader);
    }
}

// The body bytes of a cut reply that left, from what the connection had
// sent before it and the size of its head: what the system took but threw
// away with the cut does not count.
std::int64_t bodyBytesSent(const QuarnConnectionIO& io, std::uint64_t sentBefore, std::size_t headBytes) {
    const std::uint64_t left = io.leftBytes();
    const std::uint64_t sent = left > sentBefore ? left - sentBefore : 0;
    return sent > headBytes ? static_cast<std::int64_t>(sent - headBytes) : 0;
}

// A reply that went out in part: its status, and what of its body left
// before the client or the file failed.
QuarnHTTPServer::Delivery cutDelivery(int statusCode, const QuarnConnectionIO& io, std::uint64_t sentBefore,
                                      std::size_t headBytes) {
    return {false, statusCode, bodyBytesSent(io, sentBefore, headBytes), true};
}

// A plain-text error that ends the connection, written in place of a file
// that could not be read.
asio::awaitable<QuarnHTTPServer::Delivery> sendFileFailure(QuarnConnectionIO& io, std::string_view body) {
    const QuarnHTTPHeaders headers{{"Content-Type", std::string(QuarnHTTPServer::plainTextContentType)}};
    platform::Bytes reply =
        QuarnHTTPWireCodec::serializeResponseHeaders(500, "Internal Server Error", headers, body.size(), false);
    const std::size_t headBytes = reply.size();
    reply.insert(reply.end(), body.begin(), body.end());
    const std::uint64_t sentBefore = io.sentBytes();
    // Its 500 is what the client got, and the log counts its body.
    if (co_await sendAll(io, std::move(reply))) co_return QuarnHTTPServer::Delivery{false, 500, std::ssize(body)};
    co_return cutDelivery(500, io, sentBefore, headBytes);
}

} // namespace

// ----- The session ------------------------------------------------------------------

asio::awaitable<void> QuarnHTTPServer::runSession(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer,
                                                  Side side) {
    const bool isHTTPS = side == Side::https;
    // Temporaries inside a co_await expression are avoided throughout: GCC 12
    // may destroy them twice.
    const auto executor = co_await asio::this_coro::executor;
    auto io = QuarnConnectionIO::accepted(std::move(socket), executor, peer);
    const SessionRegistration registration(*this, io);
    const ClientLimits limits = clientLimits();
    const auto handshakeDeadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(limits.tlsHandshake);
    // A client that stops taking a response is cut, however long the response.
    io->setSendProgress(limits.progressWindow, limits.progressBytes);

    // Every failure before the first request ends with the connection closed
    // and nothing written.
    bool ready = io->readyAsAccepted();
    if (!ready) {
        try {
            co_await io->start(kSessionStartTimeoutSeconds);
            ready = true;
        } catch (const std::exception&) {
        }
    }
    if (ready && isHTTPS) ready = co_await handshakeTLS(*io, handshakeDeadline);
    if (ready) {
        // Plain bytes may go to the socket directly, so large files are sent
        // without copying them through the process.
        ClientStream client{io, !isHTTPS};
        co_await serveRequests(client, isHTTPS, limits);
    }
    io->cancel();
}

asio::awaitable<bool> QuarnHTTPServer::handshakeTLS(QuarnConnectionIO& io, Clock::time_point deadline) {
    platform::Bytes clientHello;
    try {
        clientHello = co_await readCompleteTLSClientHello(io, deadline);
    } catch (const std::exception&) {
        co_return false;
    }
    if (clientHello.empty() || !tlsManager_) co_return false;

    TLSNames names = chooseTLSNames(clientHello);
    // A cached identity is taken here; only a mint goes to the certificate
    // runtime.
    std::optional<platform::TLSIdentity> identity = tlsManager_->cachedIdentity(names.serverName, names.canonicalDomain);
    if (!identity) {
        // Minting is the server's own time, not the client's.
        const auto mintStarted = Clock::now();
        auto minting = mintIdentity(tlsManager_, std::move(names.serverName), std::move(names.canonicalDomain));
        identity = co_await asio::co_spawn(certificateRuntime_->executor(), std::move(minting), asio::use_awaitable);
        deadline += Clock::now() - mintStarted;
    }
    if (!identity) co_return false;

    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) co_return false;
    try {
        co_await io.startTLS(tlsOptions_.context(), *identity, std::move(clientHello),
                             std::min(kHandshakeTimeoutSeconds, left));
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

asio::awaitable<void> QuarnHTTPServer::serveRequests(ClientStream& client, bool isHTTPS,
                                                     const ClientLimits& limits) {
    QuarnConnectionIO& io = *client.io;
    const std::string clientAddress = io.remoteAddressString();
    // The reader lives outside the coroutine's frame: a frame past about a
    // kilobyte is allocated anew for every connection, not recycled.
    const auto reader = std::make_unique<RequestReader>(io, limits, budgetedRequestBytes_);
    for (int served = 0;; ++served) {
        RequestReader::Outcome read = co_await reader->next();
        if (!read.request) {
            co_await sendAll(io, std::move(read.refusal));
            co_return;
        }
        const bool lastAllowed = served == kMaxRequestsPerConnection - 1;
        const bool allowKeepAlive = !lastAllowed && read.request->wantsKeepAlive();
        const Exchange exchange{*read.request, clientAddress, isHTTPS, read.start, io};
        const bool keep = co_await respond(exchange, client, allowKeepAlive);
        reader->finishRequest();
        if (!keep || lastAllowed) co_return;
    }
}

asio::awaitable<bool> QuarnHTTPServer::respond(const Exchange& exchange, ClientStream& client,
                                               bool allowKeepAlive) {
    QuarnHTTPResponse response = co_await route(exchange);
    const bool keepAlive = allowKeepAlive && !response.closesConnection;
    const bool isHead = exchange.request.method == "HEAD";
    const Delivery delivery = co_await writeResponse(response, isHead, keepAlive, client);
    // A reply that did not go out whole is never sealed: over TLS the close
    // alert would tell the client it had all of it.
    if (delivery.cutShort) client.io->abort();
    deliverRequestLog(exchange, delivery, response.siteName, response.logKind);
    co_return keepAlive && delivery.complete;
}

void QuarnHTTPServer::deliverRequestLog(const Exchange& exchange, const Delivery& delivery,
                                        const std::optional<std::string>& siteName,
                                        std::string_view upstreamKind) const {
    const std::shared_ptr<const RequestLogCallback> callback = onRequestLogged_.load();
    if (!callback || !*callback) return;
    const QuarnHTTPRequest& request = exchange.request;
    const double durationMs = std::chrono::duration<double, std::milli>(Clock::now() - exchange.start).count();
    QuarnRequestLog log;
    log.timestamp = std::chrono::system_clock::now();
    log.method = request.method;
    const std::string host = request.hostWithoutPort();
    log.host = host.empty() ? "localhost" : host;
    log.path = request.target;
    log.statusCode = delivery.statusCode;
    log.durationMs = std::max(durationMs, 0.1);
    log.responseBytes = delivery.bytes;
    log.cutShort = delivery.cutShort;
    log.isHTTPS = exchange.isHTTPS;
    log.siteName = siteName;
    log.upstreamKind = std::string(upstreamKind);
    (*callback)(log);
}

// ----- Writing a response ---------------------------------------------------------------

asio::awaitable<QuarnHTTPServer::Delivery> QuarnHTTPServer::writeResponse(QuarnHTTPResponse& response, bool isHead,
                                                                          bool keepAlive, ClientStream& client) {
    QuarnConnectionIO& io = *client.io;
    if (response.clientLeft) co_return Delivery{false, response.statusCode, 0, true};
    if (auto* file = std::get_if<QuarnHTTPResponse::FileBody>(&response.body)) {
        co_return co_await sendFile(*file, response, isHead, keepAlive, client);
    }
    if (auto* reply = std::get_if<QuarnHTTPResponse::UpstreamBody>(&response.body)) {
        // While more is to come from the upstream the client is watched: one
        // that leaves (a reset) ends the exchange at once, however long the
        // upstream would go on. A reply already whole only waits on the
        // client, and its sends have limits of their own.
        const std::uint64_t sentBefore = io.sentBytes();
        ReplyEnd end = ReplyEnd::upstreamFailed;
        std::string failure;
        const bool watched = !reply->reply.whole();
        if (watched) io.watchPeer(reply->upstream);
        co_await copyUpstreamReply(*reply, io, end, failure);
        if (watched && io.stopWatchingPeer()) end = ReplyEnd::clientEnded;
        reply->upstream->cancel();
        reply->hold.reset();
        // Interim replies promised one of its own: the client is told why
        // none follows.
        if (!failure.empty() && end != ReplyEnd::clientEnded) {
            platform::Bytes refusal = connectionErrorReply(502, "Bad Gateway", failure);
            const std::size_t headBytes = refusal.size() - failure.size();
            const std::uint64_t refusalBefore = io.sentBytes();
            if (co_await sendAll(io, std::move(refusal))) co_return Delivery{false, 502, std::ssize(failure)};
            co_return cutDelivery(502, io, refusalBefore, headBytes);
        }
        // A reply that ends with its upstream is whole unless its own framing
        // says otherwise; every other end cuts it.
        bool cut = end != ReplyEnd::framing && (end != ReplyEnd::upstreamEnded || reply->reply.cutShort());
        std::uint64_t sent = cut ? std::max(io.leftBytes(), sentBefore) : io.sentBytes();
        // A client that ended its stream while the upstream worked may have
        // closed for good: the reply counts as far as it took it.
        if (!cut) {
            const std::uint64_t taken = co_await io.leftBytesOnceTaken(kReplyTakenWait);
            cut = taken < sent;
            sent = std::max(std::min(taken, sent), sentBefore);
        }
        co_return Delivery{false, reply->reply.statusCode(), static_cast<std::int64_t>(sent - sentBefore), cut};
    }
    if (auto* relay = std::get_if<QuarnHTTPResponse::RelayBody>(&response.body)) {
        if (co_await sendAll(io, std::move(relay->received))) {
            co_await QuarnConnectionIO::relayBidirectional(client.io, relay->upstream);
        }
        relay->upstream->cancel();
        co_return Delivery{false, response.statusCode, 0};
    }
    // Head and body in one write (the head alone for HEAD).
    const platform::Bytes& body = std::get<platform::Bytes>(response.body);
    platform::Bytes message = QuarnHTTPWireCodec::serializeResponseHeaders(
        response.statusCode, response.reasonPhrase, response.headers, body.size(), keepAlive);
    const std::size_t headBytes = message.size();
    if (!isHead) message.insert(message.end(), body.begin(), body.end());
    const std::uint64_t sentBefore = io.sentBytes();
    if (co_await sendAll(io, std::move(message))) co_return Delivery{true, response.statusCode, response.loggedBytes};
    Delivery cut = cutDelivery(response.statusCode, io, sentBefore, headBytes);
    cut.bytes = std::min(cut.bytes, response.loggedBytes);
    co_return cut;
}

asio::awaitable<QuarnHTTPServer::Delivery> QuarnHTTPServer::sendFile(const QuarnHTTPResponse::FileBody& body,
                                                QuarnHTTPResponse& response, bool isHead, bool keepAlive,
                                                ClientStream& client) {
    QuarnConnectionIO& io = *client.io;
    const platform::ReadableFile& file = body.file;
    const std::int64_t length = body.length;
    const auto contentLength = static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
    const int status = response.statusCode;
    const Delivery whole{true, status, std::max<std::int64_t>(length, 0)};
    const std::uint64_t sentBefore = io.sentBytes();

    if (isHead || length <= 0) {
        platform::Bytes head = QuarnHTTPWireCodec::serializeResponseHeaders(
            response.statusCode, response.reasonPhrase, response.headers, contentLength, keepAlive);
        const std::size_t headBytes = head.size();
        const bool sent = co_await sendAll(io, std::move(head));
        if (!sent) co_return cutDelivery(status, io, sentBefore, headBytes);
        co_return whole;
    }

    const auto size = static_cast<std::uint64_t>(length);
    if (size > inMemoryFileLimit) {
        if (!file.isOpen()) {
            co_return co_await sendFileFailure(io, "Could not open file for streaming.");
        }
        platform::Bytes head = QuarnHTTPWireCodec::serializeResponseHeaders(
            response.statusCode, response.reasonPhrase, response.headers, contentLength, keepAlive);
        const std::size_t headBytes = head.size();
        if (client.plain) {
            const std::span<const std::uint8_t> headView(head);
            const bool sent = co_await io.sendFile(headView, file, body.offset, size);
            if (!sent) co_return cutDelivery(status, io, sentBefore, headBytes);
            co_return whole;
        }
        if (!co_await sendAll(io, std::move(head))) co_return cutDelivery(status, io, sentBefore, headBytes);
        // One chunk in flight at a time keeps the memory of a download
        // bounded; the buffer is filled by the reads alone, never cleared.
        const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(streamChunkSize);
        std::uint64_t position = body.offset;
        std::uint64_t remaining = size;
        while (remaining > 0) {
            const std::span<std::uint8_t> room(chunk.get(), std::min<std::uint64_t>(remaining, streamChunkSize));
            const std::optional<std::size_t> got = file.readAt(position, room);
            // Unreadable, or the file ended early.
            if (!got || *got == 0) co_return cutDelivery(status, io, sentBefore, headBytes);
            const std::span<const std::uint8_t> filled = room.first(*got);
            if (!co_await sendAll(io, filled)) co_return cutDelivery(status, io, sentBefore, headBytes);
            position += *got;
            remaining -= *got;
        }
        co_return whole;
    }

    // The bytes are read straight in behind a head built for the length
    // asked for; the head states what was actually read, so only a file that
    // shrank meanwhile needs it built again. The head is built in the memory
    // the connection keeps for its replies, and a small file joins it there:
    // a fresh buffer for every reply was a block too large for the allocator's
    // per-thread cache. A larger file goes into memory of its own that no
    // one clears first.
    QuarnHTTPHeaders headers = std::move(response.headers);
    headers.emplace_back("Content-Length", std::to_string(contentLength));
    platform::Bytes& kept = client.replyBuffer;
    kept.clear();
    QuarnHTTPWireCodec::appendResponseHeaders(kept, response.statusCode, response.reasonPhrase, headers,
                                              contentLength, keepAlive);
    const std::size_t headSize = kept.size();
    std::unique_ptr<std::uint8_t[]> ownMemory;
    std::span<std::uint8_t> message;
    if (contentLength <= kKeptReplyFileBytes) {
        kept.resize(headSize + contentLength);
        message = kept;
    } else {
        ownMemory = std::make_unique_for_overwrite<std::uint8_t[]>(headSize + contentLength);
        std::copy(kept.begin(), kept.end(), ownMemory.get());
        message = {ownMemory.get(), headSize + contentLength};
    }
    const std::span<std::uint8_t> bodyRoom = message.subspan(headSize);
    const auto got = file.isOpen() ? file.readAt(body.offset, bodyRoom) : std::nullopt;
    if (!got) {
        co_return co_await sendFileFailure(io, "Could not read file.");
    }
    if (*got != contentLength) {
        headers.back().second = std::to_string(*got);
        platform::Bytes shorter = QuarnHTTPWireCodec::serializeResponseHeaders(
            response.statusCode, response.reasonPhrase, headers, *got, keepAlive);
        const std::size_t headBytes = shorter.size();
        shorter.insert(shorter.end(), bodyRoom.begin(), bodyRoom.begin() + static_cast<std::ptrdiff_t>(*got));
        if (!co_await sendAll(io, std::move(shorter))) co_return cutDelivery(status, io, sentBefore, headBytes);
        co_return Delivery{true, response.statusCode, static_cast<std::int64_t>(*got)};
    }
    const std::span<const std::uint8_t> all(message);
    if (!co_await sendAll(io, all)) co_return cutDelivery(status, io, sentBefore, headSize);
    co_return whole;
}

} // namespace zentoquarn
