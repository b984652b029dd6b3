// QuarnHTTPServer: the per-connection task and the HTTP/1.1 request loop.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestFraming.hpp"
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

asio::awaitable<void> QuarnHTTPServer::acceptHTTPConnection([[maybe_unused]] std::shared_ptr<QuarnHTTPServer> self,
                                                           asio::ip::tcp::socket socket) {
    // Responses leave in one write each; Nagle's wait would only delay the
    // next pipelined answer.
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const int descriptor = socket.native_handle();
    // Temporaries inside a co_await expression are avoided throughout: GCC 12
    // may destroy them twice.
    const auto executor = co_await asio::this_coro::executor;
    auto io = QuarnConnectionIO::accepted(std::move(socket), executor);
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
    platform::Bytes buffer;
    QuarnHTTPRequestFraming framing;
    int served = 0;
    Clock::time_point requestStart = Clock::now();
    bool requestStarted = false;
    bool interimSent = false;
    // Once the head is complete its verdict cannot change, so it is asked once.
    bool headInspected = false;
    bool needsRead = true;

    const Clock::duration headDeadline = requestHeadDeadline();

    for (;;) {
        std::optional<QuarnHTTPWireCodec::Complete> complete;
        if (needsRead) {
            // A head that has begun must end in time however often bytes
            // trickle in: a client sending one byte a second would otherwise
            // hold the connection for ever.
            double readTimeout = kReadTimeoutSeconds;
            if (requestStarted && !framing.headComplete()) {
                const auto left = std::chrono::duration<double>(requestStart + headDeadline - Clock::now()).count();
                if (left <= 0) co_return;
                readTimeout = std::min(readTimeout, left);
            }
            std::optional<platform::Bytes> chunk;
            try {
                chunk = co_await io.receiveChunk(buffer.empty() ? kFirstReadBytes : kReadBytes, readTimeout);
            } catch (const std::exception&) {
                co_return; // time-out or failure: the connection just ends
            }
            if (!chunk) {
                // The peer finished sending: answer what is complete, then end.
                if (buffer.empty()) co_return;
                auto outcome = QuarnHTTPWireCodec::parseRequest(buffer);
                auto* done = std::get_if<QuarnHTTPWireCodec::Complete>(&outcome);
                if (done == nullptr) co_return;
                complete = std::move(*done);
            } else {
                if (!chunk->empty()) {
                    if (!requestStarted) requestStart = Clock::now();
                    if (buffer.empty()) {
                        buffer = std::move(*chunk);
                    } else {
                        buffer.insert(buffer.end(), chunk->begin(), chunk->end());
                    }
                    if (buffer.size() > kMaxBufferedBytes) {
                        platform::Bytes reply = connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody);
                        co_await sendIgnoringFailure(io, std::move(reply));
                        co_return;
                    }
                    requestStarted = true;
                }
                needsRead = false;
                continue;
            }
        }

        if (!complete) {
            if (buffer.empty() || !framing.worthParsing(buffer)) {
                needsRead = true;
                continue;
            }
            auto outcome = QuarnHTTPWireCodec::parseRequest(buffer);
            if (auto* invalid = std::get_if<QuarnHTTPWireCodec::Invalid>(&outcome)) {
                platform::Bytes reply = connectionErrorReply(400, "Bad Request", "Bad Request: " + invalid->message);
                co_await sendIgnoringFailure(io, std::move(reply));
                co_return;
            }
            if (std::holds_alternative<QuarnHTTPWireCodec::Incomplete>(outcome)) {
                if (!interimSent && !headInspected) {
                    headInspected = framing.headComplete();
                    const auto decision =
                        QuarnHTTPWireCodec::inspectIncompleteHeaders(buffer, static_cast<std::int64_t>(kMaxBufferedBytes));
                    if (decision == QuarnHTTPWireCodec::IncompleteHeaderDecision::payloadTooLarge) {
                        platform::Bytes reply = connectionErrorReply(413, "Payload Too Large", kPayloadTooLargeBody);
                        co_await sendIgnoringFailure(io, std::move(reply));
                        co_return;
                    }
                    if (decision == QuarnHTTPWireCodec::IncompleteHeaderDecision::expect100Continue) {
                        platform::Bytes interim = platform::bytesFromString(kContinueReply);
                        co_await sendIgnoringFailure(io, std::move(interim));
                        interimSent = true;
                    }
                }
                needsRead = true;
                continue;
            }
            complete = std::move(std::get<QuarnHTTPWireCodec::Complete>(outcome));
        }

        // What follows the request stays buffered for the next one.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(complete->consumedBytes));
        framing.reset();
        headInspected = false;
        const bool allowKeepAlive = served < kMaxRequestsPerConnection - 1 && complete->request.wantsKeepAlive();
        const bool keep = co_await handleSingleRequest(complete->request, client, isHTTPS, requestStart, allowKeepAlive);
        if (!keep || served == kMaxRequestsPerConnection - 1) co_return;
        ++served;
        requestStart = Clock::now();
        requestStarted = !buffer.empty();
        interimSent = false;
        // A pipelined request is parsed without waiting for another read.
        needsRead = buffer.empty();
    }
}

} // namespace zentoquarn
