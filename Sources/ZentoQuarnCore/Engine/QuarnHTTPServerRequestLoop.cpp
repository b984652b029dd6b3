// QuarnHTTPServer: the per-connection task and the HTTP/1.1 request loop.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"

#include <asio/this_coro.hpp>

#include <algorithm>


namespace zentoquarn {

namespace {

constexpr double kConnectionStartTimeoutSeconds = 8;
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
constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

// Both connection errors go out head and body in one write, and the
// connection ends after them whatever the client asked for.
platform::Bytes connectionErrorReply(int statusCode, std::string_view reasonPhrase, std::string_view body) {
    platform::Bytes reply = QuarnHTTPWireCodec::serializeResponseHeaders(
        statusCode, reasonPhrase, {{"Content-Type", "text/plain; charset=utf-8"}}, body.size(), false);
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

asio::awaitable<void> sendIgnoringFailure(QuarnConnectionIO& io, platform::Bytes bytes) {
    try {
        co_await io.send(std::move(bytes));
    } catch (const std::exception&) {
        // The connection ends next anyway, or (for the interim reply) the
        // client learns nothing it needs from it.
    }
}

} // namespace

asio::awaitable<void> QuarnHTTPServer::acceptHTTPConnection(asio::ip::tcp::socket socket) {
    // Responses leave in one write each; Nagle's wait would only delay the
    // next pipelined answer.
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const int descriptor = socket.native_handle();
    // Temporaries inside a co_await expression are avoided throughout: GCC 12
    // may destroy them twice.
    const auto executor = co_await asio::this_coro::executor;
    auto io = QuarnConnectionIO::accepted(std::move(socket), executor);
    const SessionRegistration registration(*this, io);
    try {
        co_await io->start(kConnectionStartTimeoutSeconds);
    } catch (const std::exception&) {
        io->cancel();
        co_return;
    }
    const ClientStream client{io, descriptor};
    co_await handleHTTPStream(client, false);
    io->cancel();
}

asio::awaitable<void> QuarnHTTPServer::handleHTTPStream(const ClientStream& client, bool isHTTPS) {
    QuarnConnectionIO& io = *client.io;
    // Received bytes the parser has not taken yet: what follows a request
    // in the same read belongs to the next one.
    platform::Bytes pending;
    std::size_t pendingStart = 0;
    QuarnHTTPRequestParser parser(kMaxBufferedBytes);
    int served = 0;
    Clock::time_point requestStart = Clock::now();
    bool requestStarted = false;
    bool interimSent = false;

    const Clock::duration headDeadline = requestHeadDeadline();

    for (;;) {
        if (pendingStart < pending.size()) {
            pendingStart += parser.feed(std::span<const std::uint8_t>(pending).subspan(pendingStart));
            if (pendingStart == pending.size()) {
                pending.clear();
                pendingStart = 0;
            }
        }

        switch (parser.state()) {
        case QuarnHTTPRequestParser::State::invalid: {
            platform::Bytes reply = connectionErrorReply(400, "Bad Request", "Bad Request: " + parser.error());
            co_await sendIgnoringFailure(io, std::move(reply));
            co_return;
        }
        case QuarnHTTPRequestParser::State::payloadTooLarge: {
            platform::Bytes reply = connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody);
            co_await sendIgnoringFailure(io, std::move(reply));
            co_return;
        }
        case QuarnHTTPRequestParser::State::head:
        case QuarnHTTPRequestParser::State::body: {
            // Asked for once per request, and only while the body is still to come.
            if (parser.state() == QuarnHTTPRequestParser::State::body && parser.expectsContinue() && !interimSent) {
                platform::Bytes interim = platform::bytesFromString(kContinueReply);
                co_await sendIgnoringFailure(io, std::move(interim));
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
            std::optional<platform::Bytes> chunk;
            try {
                chunk = co_await io.receiveChunk(requestStarted ? kReadBytes : kFirstReadBytes, readTimeout);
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
                    platform::Bytes reply = connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody);
                    co_await sendIgnoringFailure(io, std::move(reply));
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
        const bool allowKeepAlive = served < kMaxRequestsPerConnection - 1 && request.wantsKeepAlive();
        const bool keep = co_await handleSingleRequest(request, client, isHTTPS, requestStart, allowKeepAlive);
        if (!keep || served == kMaxRequestsPerConnection - 1) co_return;
        ++served;
        requestStart = Clock::now();
        // A pipelined request is read from what is left without waiting for another read.
        requestStarted = pendingStart < pending.size();
        interimSent = false;
    }
}

} // namespace zentoquarn
