#pragma once

#include "ZentoKit/Cloud/ZentoLoopbackCancelSignal.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zentokit {

// The portal's good redirect: the authorization code (trimmed, never empty)
// and the browser's connection, still open and unanswered. The receiver
// writes the final page on it and closes it.
struct ZentoLoopbackCallbackHit {
    std::string code;
    int clientFD = -1;
};

// How a wait (or the bind before it) ended without a hit. `failed` carries
// its text in its final words (a portal's description, a state mismatch,
// a bind, poll or accept failure).
struct ZentoLoopbackFailure {
    enum class Kind { timedOut, cancelled, failed };
    Kind kind = Kind::failed;
    std::string message;

    bool operator==(const ZentoLoopbackFailure&) const = default;
};

using ZentoLoopbackWaitResult = std::variant<ZentoLoopbackCallbackHit, ZentoLoopbackFailure>;

struct ZentoLoopbackListener {
    int fd = -1;
    std::uint16_t port = 0;
};

// A one-shot HTTP listener on 127.0.0.1 that waits for the browser to come
// back with the account portal's redirect. It reads only the request line of
// each connection, answers stray and bad requests itself with a small page,
// and hands the good redirect over with its connection still open.
class ZentoLoopbackHTTP {
public:
    ZentoLoopbackHTTP() = delete;

    // Bytes read at most per request; how long a connection may take to send
    // its request line (and, once handed over, to take a blocked read or
    // write); how many connections are read at once (beyond it the one that
    // has waited longest is dropped).
    static constexpr std::size_t maxRequestBytes = 8192;
    static constexpr std::chrono::seconds connectionTimeout{5};
    static constexpr std::size_t maxConcurrentConnections = 64;
    static constexpr int listenBacklog = 8;

    // The listening socket (non-blocking) and its port; the caller closes it.
    static std::variant<ZentoLoopbackListener, ZentoLoopbackFailure> bindEphemeralLoopback();

    // The request target of the request line read from a blocking
    // connection; absent when the bytes are not UTF-8 or the line has fewer
    // than two words.
    static std::optional<std::string> readRequestTarget(int fd);
    // Whether enough of a request has arrived: its first CR LF in valid
    // UTF-8, or `maxRequestBytes`.
    static bool requestLineComplete(std::string_view data);
    // The request target of received bytes, as readRequestTarget reads it.
    static std::optional<std::string> requestTargetOf(std::string_view data);
    // Writes the whole answer; a browser that has gone is not reported.
    static void writeRawResponse(int fd, std::string_view response);

    // Blocks the calling thread until the redirect arrives, the deadline
    // (at least 1 s) passes, the signal cancels or the portal reports an error.
    // Connections are read side by side, each within `connectionTimeout`.
    static ZentoLoopbackWaitResult blockingAcceptLoop(int listenFD, const std::string& expectedState,
                                                      double timeoutSeconds, ZentoLoopbackCancelSignal& cancelSignal);

    // Runs the blocking loop on a thread of its own while the caller is
    // suspended; cancelling the awaiting coroutine (its cancellation slot)
    // cancels the signal, which ends the wait at once.
    static asio::awaitable<ZentoLoopbackWaitResult>
    awaitCallback(int listenFD, std::string expectedState, double timeoutSeconds,
                  std::shared_ptr<ZentoLoopbackCancelSignal> cancelSignal);

    // A complete answer carrying the small result page. Title and message
    // are HTML-escaped here.
    static std::string resultPage(int status, std::string_view reason, std::string_view headingColour,
                                  std::string_view title, std::string_view message);
    static constexpr std::string_view emptyResponse = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    static std::string htmlEscaped(std::string_view text);
};

} // namespace zentokit
