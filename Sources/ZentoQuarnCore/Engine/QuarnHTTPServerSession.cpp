// QuarnHTTPServer: the session of one connection, top to bottom. It accepts,
// shakes hands when the connection is HTTPS, then reads, parses, routes and
// answers requests until the connection ends; it writes every response a
// handler returns and logs each exchange once.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/ServerRuntime.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPResponse.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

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
constexpr std::size_t kReadBytes = 65'536;
// The first read of a request asks for less: a head rarely needs more, and
// every read costs a buffer of the asked size.
constexpr std::size_t kFirstReadBytes = 4'096;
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
// A file up to this size is sent from the memory the connection keeps for
// its replies; a larger one from memory of its own, which the connection does
// not keep.
constexpr std::size_t kKeptReplyFileBytes = 8'192;
// A file that could not be read: its 500 is what the client got.
constexpr QuarnHTTPServer::Delivery kFileFailure{false, 500, 0};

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

// The memory one connection holds for requests (what it buffered and the
// read it waits on), counted against the server's budget and given back
// when the connection ends. It is counted in grains, and a grain is kept
// from one small request to the next, so the shared counter, written by
// every worker, moves about once per connection rather than per request.
class BudgetReservation {
public:
    static constexpr std::uint64_t grain = 16'384;

    BudgetReservation(std::atomic<std::uint64_t>& pool, std::uint64_t budget) : pool_(pool), budget_(budget) {}
    ~BudgetReservation() { shrinkTo(0); }
    BudgetReservation(const BudgetReservation&) = delete;
    BudgetReservation& operator=(const BudgetReservation&) = delete;

    std::uint64_t held() const { return held_; }

    // Holds at least `bytes`; false, holding what it held, when that would
    // take the pool past the budget.
    bool cover(std::uint64_t bytes) {
        const std::uint64_t wanted = grains(bytes);
        if (wanted <= held_) return true;
        const std::uint64_t more = wanted - held_;
        std::uint64_t current = pool_.load(std::memory_order_relaxed);
        do {
            if (current + more > budget_) return false;
        } while (!pool_.compare_exchange_weak(current, current + more, std::memory_order_relaxed));
        held_ = wanted;
        return true;
    }

    // Gives back what lies above `bytes`.
    void shrinkTo(std::uint64_t bytes) {
        const std::uint64_t wanted = grains(bytes);
        if (wanted >= held_) return;
        pool_.fetch_sub(held_ - wanted, std::memory_order_relaxed);
        held_ = wanted;
    }

private:
    static std::uint64_t grains(std::uint64_t bytes) { return (bytes + grain - 1) / grain * grain; }

    std::atomic<std::uint64_t>& pool_;
    const std::uint64_t budget_;
    std::uint64_t held_ = 0;
};

// What one connection keeps reserved between requests: enough for a head
// and the read that brings it.
constexpr std::uint64_t kKeptReservation = 2 * BudgetReservation::grain;

// How much the next read asks for, and so the buffer it holds while it
// waits. A body read asks for no more than the body still lacks: a stalled
// upload of a small form then waits on a small buffer.
std::size_t nextReadBytes(const QuarnHTTPRequestParser& parser, bool requestStarted) {
    if (!requestStarted) return kFirstReadBytes;
    const std::uint64_t lacking = parser.remainingBodyBytes();
    if (parser.state() == QuarnHTTPRequestParser::State::body && lacking > 0) {
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(lacking, kFirstReadBytes, kReadBytes));
    }
    return kReadBytes;
}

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

// A plain-text error that ends the connection, written in place of a file
// that could not be read.
asio::awaitable<void> sendFileFailure(QuarnConnectionIO& io, std::string_view body) {
    const QuarnHTTPHeaders headers{{"Content-Type", std::string(QuarnHTTPServer::plainTextContentType)}};
    platform::Bytes reply =
        QuarnHTTPWireCodec::serializeResponseHeaders(500, "Internal Server Error", headers, body.size(), false);
    reply.insert(reply.end(), body.begin(), body.end());
    co_await sendAll(io, std::move(reply));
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

// Passes an upstream's reply on verbatim: what came already, then every
// chunk until the reply is whole by its framing, the upstream ends or fails
// or falls silent for longer than `silence`, or the client fails. Bytes past
// the reply's end are not passed on: the client would take them for a reply
// of their own.
asio::awaitable<void> copyUpstreamReply(QuarnHTTPResponse::UpstreamBody& reply, QuarnConnectionIO& client,
                                        ReplyEnd& end) {
    QuarnConnectionIO& upstream = *reply.upstream;
    const double silence = std::chrono::duration<double>(reply.silence).count();
    platform::Bytes chunk = std::move(reply.received);
    for (;;) {
        if (!chunk.empty() && !co_await sendAll(client, std::move(chunk))) {
            end = ReplyEnd::clientFailed;
            co_return;
        }
        if (reply.reply.whole()) {
            end = ReplyEnd::framing;
            co_return;
        }
        std::optional<platform::Bytes> next;
        try {
            next = co_await upstream.receiveChunk(QuarnHTTPServer::upstreamReadBytes, silence);
        } catch (const std::exception&) {
            end = ReplyEnd::upstreamFailed; // a reply already begun just ends
            co_return;
        }
        if (!next) {
            end = ReplyEnd::upstreamEnded;
            co_return;
        }
        next->resize(reply.reply.observe(*next));
        chunk = std::move(*next);
    }
}

// The body bytes of a reply that left, from what the connection had sent
// before it and the size of its head.
std::int64_t bodyBytesSent(const QuarnConnectionIO& io, std::uint64_t sentBefore, std::size_t headBytes) {
    const std::uint64_t sent = io.sentBytes() - sentBefore;
    return sent > headBytes ? static_cast<std::int64_t>(sent - headBytes) : 0;
}

// A reply that went out in part: its status, and what of its body left
// before the client or the file failed.
QuarnHTTPServer::Delivery cutDelivery(int statusCode, const QuarnConnectionIO& io, std::uint64_t sentBefore,
                                      std::size_t headBytes) {
    return {false, statusCode, bodyBytesSent(io, sentBefore, headBytes), true};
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
    // Received bytes the parser has not taken yet: what follows a request
    // in the same read belongs to the next one.
    platform::Bytes pending;
    std::size_t pendingStart = 0;
    // The parser and the one buffer every refusal is written into live
    // outside the coroutine's frame, or in one place in it: a frame past
    // about a kilobyte is allocated anew for every connection, not recycled.
    const auto parserHolder = std::make_unique<QuarnHTTPRequestParser>(kMaxBufferedBytes);
    QuarnHTTPRequestParser& parser = *parserHolder;
    platform::Bytes reply;
    int served = 0;
    Clock::time_point requestStart = Clock::now();
    bool requestStarted = false;
    bool interimSent = false;

    const auto headDeadline = std::chrono::duration_cast<Clock::duration>(limits.requestHead);
    const auto progressWindow = std::chrono::duration_cast<Clock::duration>(limits.progressWindow);
    // The body under way must move by `progressBytes` before this instant;
    // reaching it with less, the connection is cut.
    std::optional<Clock::time_point> bodyWindowEnd;
    std::size_t bodyMark = 0;
    BudgetReservation budget(budgetedRequestBytes_, limits.requestBodyBudget);

    for (;;) {
        if (pendingStart < pending.size()) {
            pendingStart += parser.feed(std::span<const std::uint8_t>(pending).subspan(pendingStart));
            if (pendingStart == pending.size()) {
                pending.clear();
                pendingStart = 0;
            }
        }

        // A request whose Host fields name no single site is refused as soon
        // as its head is in, before its body is read.
        if (parser.headComplete() && !parser.hostError().empty() &&
            parser.state() != QuarnHTTPRequestParser::State::invalid) {
            reply = connectionErrorReply(400, "Bad Request", "Bad Request: " + parser.hostError());
            co_await sendAll(io, std::move(reply));
            co_return;
        }
        switch (parser.state()) {
        case QuarnHTTPRequestParser::State::invalid: {
            reply = parser.versionNotSupported()
                        ? connectionErrorReply(505, "HTTP Version Not Supported",
                                               "HTTP Version Not Supported: " + parser.error())
                        : connectionErrorReply(400, "Bad Request", "Bad Request: " + parser.error());
            co_await sendAll(io, std::move(reply));
            co_return;
        }
        case QuarnHTTPRequestParser::State::payloadTooLarge: {
            reply = connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody);
            co_await sendAll(io, std::move(reply));
            co_return;
        }
        case QuarnHTTPRequestParser::State::head:
        case QuarnHTTPRequestParser::State::body: {
            // Asked for once per request, and only while the body is still to
            // come. A failed interim reply tells the client nothing it needs.
            if (parser.state() == QuarnHTTPRequestParser::State::body && parser.expectsContinue() && !interimSent) {
                reply = platform::bytesFromString(kContinueReply);
                co_await sendAll(io, std::move(reply));
                interimSent = true;
            }
            // A head that has begun must end in time however often bytes
            // trickle in: a client sending one byte a second would otherwise
            // hold the connection for ever.
            double readTimeout = kReadTimeoutSeconds;
            if (requestStarted && parser.state() == QuarnHTTPRequestParser::State::head) {
                const auto left = std::chrono::duration<double>(requestStart + headDeadline - Clock::now()).count();
                if (left <= 0) co_return;
                readTimeout = std::min(readTimeout, left);
            }
            // A body must keep moving: a client trickling it a byte at a
            // time, or a small chunk now and then, is cut at the end of a
            // window in which too little came.
            if (parser.state() == QuarnHTTPRequestParser::State::body) {
                const Clock::time_point now = Clock::now();
                if (!bodyWindowEnd) {
                    bodyWindowEnd = now + progressWindow;
                    bodyMark = parser.consumedBytes();
                } else if (now >= *bodyWindowEnd) {
                    if (parser.consumedBytes() - bodyMark < limits.progressBytes) co_return;
                    bodyWindowEnd = now + progressWindow;
                    bodyMark = parser.consumedBytes();
                }
            }
            // A connection that has said nothing holds nothing: it waits for
            // its first bytes without a read buffer and outside the budget,
            // so a crowd of idle connections leaves the budget to requests.
            if (budget.held() == 0 && !requestStarted) {
                try {
                    co_await io.awaitInput(readTimeout);
                } catch (const std::exception&) {
                    co_return; // time-out or failure: the connection just ends
                }
            }
            // Every byte held counts against the budget shared by all
            // connections, the read about to wait included; past it the
            // client is asked to come back. Only what arrived is counted,
            // never what a head announced.
            const std::size_t readBytes = nextReadBytes(parser, requestStarted);
            if (!budget.cover(parser.heldBytes() + readBytes)) {
                reply = connectionErrorReply(503, "Service Unavailable", kBusyBody, kBusyRetryAfter);
                co_await sendAll(io, std::move(reply));
                co_return;
            }
            std::optional<platform::Bytes> chunk;
            try {
                chunk = co_await io.receiveChunk(readBytes, readTimeout);
            } catch (const std::exception&) {
                co_return; // time-out or failure: the connection just ends
            }
            // The peer finished sending; every complete request was answered.
            if (!chunk) co_return;
            if (!chunk->empty()) {
                if (!requestStarted) requestStart = Clock::now();
                requestStarted = true;
                pending = std::move(*chunk);
                if (parser.consumedBytes() + pending.size() > kMaxBufferedBytes) {
                    reply = connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody);
                    co_await sendAll(io, std::move(reply));
                    co_return;
                }
            }
            continue;
        }
        case QuarnHTTPRequestParser::State::done:
            break;
        }

        const QuarnHTTPRequest request = parser.takeRequest();
        parser.reset();
        bodyWindowEnd.reset();
        const bool allowKeepAlive = served < kMaxRequestsPerConnection - 1 && request.wantsKeepAlive();
        const Exchange exchange{request, clientAddress, isHTTPS, requestStart, io};
        const bool keep = co_await respond(exchange, client, allowKeepAlive);
        budget.shrinkTo(std::min(budget.held(), kKeptReservation));
        if (!keep || served == kMaxRequestsPerConnection - 1) co_return;
        ++served;
        requestStart = Clock::now();
        // A pipelined request is read from what is left without waiting for another read.
        requestStarted = pendingStart < pending.size();
        interimSent = false;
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
        // that leaves ends the exchange at once, however long the upstream
        // would go on. A reply already whole only waits on the client, and
        // its sends have limits of their own.
        using namespace asio::experimental::awaitable_operators;
        const std::uint64_t sentBefore = io.sentBytes();
        ReplyEnd end = ReplyEnd::upstreamFailed;
        if (reply->reply.whole()) {
            co_await copyUpstreamReply(*reply, io, end);
        } else {
            auto copying = copyUpstreamReply(*reply, io, end);
            auto watching = io.awaitPeerEnd();
            const auto first = co_await (std::move(copying) || std::move(watching));
            if (first.index() == 1) end = ReplyEnd::clientEnded;
        }
        reply->upstream->cancel();
        reply->hold.reset();
        // A reply that ends with its upstream is whole unless its own framing
        // says otherwise; every other end cuts it.
        const bool cut = end != ReplyEnd::framing && (end != ReplyEnd::upstreamEnded || reply->reply.cutShort());
        co_return Delivery{false, reply->reply.statusCode(),
                           static_cast<std::int64_t>(io.sentBytes() - sentBefore), cut};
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
            co_await sendFileFailure(io, "Could not open file for streaming.");
            co_return kFileFailure;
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
        co_await sendFileFailure(io, "Could not read file.");
        co_return kFileFailure;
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
