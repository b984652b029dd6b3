#pragma once

#include "Platform/HTTPClient.hpp"
#include "Platform/ServerRuntime.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentotest {

// One request as the peer read it off the wire.
struct RecordedRequest {
    std::string method;
    std::string target; // path and query, as sent
    platform::HTTPHeaders headers; // in the order sent
    std::string body;
};

// What the peer answers on one path.
struct ScriptedReply {
    // A piece of the body, written after waiting `delayBefore`.
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds delayBefore{0};
    };

    int status = 200;
    std::string reason = "OK";
    platform::HTTPHeaders headers; // written in order after the status line
    std::vector<Piece> body;
    // Transfer-Encoding: chunked, one chunk per piece; otherwise a Content-Length.
    bool chunked = false;
    // The Content-Length to announce instead of the body's size (to stop mid-body).
    std::optional<std::size_t> announcedLength;
    // After the last piece, keep the connection open and silent until the
    // client goes away (a peer that stalls).
    bool stallAfterBody = false;
    // Close the connection as soon as the request is read, writing nothing.
    bool closeWithoutReply = false;

    static ScriptedReply text(int status, std::string body, std::string contentType = "text/plain");
    static ScriptedReply json(int status, std::string body) { return text(status, std::move(body), "application/json"); }
    static ScriptedReply redirect(int status, std::string location);
};

// An HTTP/1.1 peer on 127.0.0.1 and a port the system chooses, for tests of
// clients: per-path scripted replies (the query is not part of the path;
// unscripted paths get 404), every request recorded exactly, one request per
// connection ("Connection: close"). Each body piece goes out on its own as
// soon as it is due (no Nagle delay), so streaming replies arrive as written.
class LoopbackHTTPPeer {
public:
    LoopbackHTTPPeer();
    ~LoopbackHTTPPeer();
    LoopbackHTTPPeer(const LoopbackHTTPPeer&) = delete;
    LoopbackHTTPPeer& operator=(const LoopbackHTTPPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    void script(const std::string& path, ScriptedReply reply);

    std::vector<RecordedRequest> requests() const;
    // Connections accepted so far (a client refused before sending shows none).
    std::size_t connectionCount() const;
    // Connections the client closed before the reply was all written, or
    // while the peer stalled after it.
    std::size_t abandonedCount() const;
    // Body bytes handed to the kernel so far, on every connection (a client
    // that stops reading holds the peer back once the socket buffers are full).
    std::size_t bodyBytesWritten() const;
    // Waits until `abandonedCount()` reaches `count`; false when `limit` passed first.
    bool waitForAbandoned(std::size_t count, std::chrono::milliseconds limit) const;

private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> serve(asio::ip::tcp::socket socket);
    void noteAbandoned();

    platform::ServerRuntime runtime_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedReply> replies_;
    std::vector<RecordedRequest> requests_;
    std::size_t connections_ = 0;
    std::size_t abandoned_ = 0;
    std::size_t bodyBytesWritten_ = 0;
    mutable std::condition_variable changed_;
};

// Runs one coroutine to its end on a private io_context and returns its value
// (rethrowing what it threw).
template <typename T> T runAwaitable(asio::awaitable<T> awaitable);

} // namespace zentotest

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace zentotest {

template <typename T> T runAwaitable(asio::awaitable<T> awaitable) {
    asio::io_context io;
    auto future = asio::co_spawn(io, std::move(awaitable), asio::use_future);
    io.run();
    return future.get();
}

} // namespace zentotest
