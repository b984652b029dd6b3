#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/TLSSession.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentoquarn {

// One TCP connection as four awaitable operations: start with a time-out,
// receive one chunk, send, and the two-way relay between two connections.
// It knows no protocol: it never logs, never retries a failed operation and
// never looks at the bytes.
//
// Every socket operation, state report and time-out timer runs on the
// wrapper's `queue` (normally a strand of the owning server's runtime); the
// awaiting caller resumes on its own executor. A wrapper serves one receive
// and one send at a time.
class QuarnConnectionIO : public std::enable_shared_from_this<QuarnConnectionIO> {
    struct Token {};

public:
    using Executor = asio::any_io_executor;

    // What a connection reports while it is started. A connect the peer
    // refuses fails at once.
    enum class State { setup, preparing, ready, failed, cancelled };

    // A connection a listener accepted; it is ready as soon as it is started.
    static std::shared_ptr<QuarnConnectionIO> accepted(asio::ip::tcp::socket socket, Executor queue);
    // An outgoing connection to `host` and `port`, opened by `start`.
    static std::shared_ptr<QuarnConnectionIO> outgoing(std::string host, std::uint16_t port, Executor queue);

    QuarnConnectionIO(Token, asio::ip::tcp::socket socket, Executor queue);
    QuarnConnectionIO(Token, std::string host, std::uint16_t port, Executor queue);

    QuarnConnectionIO(const QuarnConnectionIO&) = delete;
    QuarnConnectionIO& operator=(const QuarnConnectionIO&) = delete;

    // Returns once the connection is ready. Throws QuarnIOError: connectionFailed
    // (with the system's text), connectionClosed (cancelled while starting) or
    // timeout. A time-out of zero or less fires at once; a time-out cancels the
    // connection before the caller sees it.
    asio::awaitable<void> start(double timeoutSeconds);

    // One receive of 1 to `maxBytes` bytes: the bytes; an empty buffer when
    // nothing arrived this time; absent when the peer ended the stream (and
    // for every receive after that). With a time-out above zero, running out
    // of time cancels the connection and throws timeout; a failed receive
    // throws connectionFailed.
    asio::awaitable<std::optional<platform::Bytes>> receiveChunk(std::size_t maxBytes,
                                                                 std::optional<double> timeoutSeconds = std::nullopt);

    // Returns once every byte has been handed to the system; empty data returns
    // at once. Throws connectionFailed. Sending has no time-out.
    asio::awaitable<void> send(platform::Bytes data);

    // Copies each side to the other until either side ends or fails, then
    // cancels both; returns when both directions have ended. Bytes in
    // `initialUpstreamBytes` reach `upstream` first. Never throws.
    static asio::awaitable<void> relayBidirectional(std::shared_ptr<QuarnConnectionIO> client,
                                                    std::shared_ptr<QuarnConnectionIO> upstream,
                                                    std::optional<platform::Bytes> initialUpstreamBytes = std::nullopt);

    // Runs the TLS handshake of `session` (server or client side) on this
    // started connection. `alreadyReceived` (bytes read before, such as a
    // ClientHello looked at in the clear) goes to the handshake first.
    // Afterwards receives and sends carry the decrypted stream. Throws
    // QuarnIOError: timeout (the connection is then cancelled),
    // connectionClosed (the peer ended during the handshake) or
    // connectionFailed (with OpenSSL's text; the alert, if any, was sent).
    asio::awaitable<void> startTLS(platform::TLSSession session, platform::Bytes alreadyReceived,
                                   double timeoutSeconds);

    // The peer's host (no port); "127.0.0.1" while the peer is not known and
    // for a TLS connection, which is terminated on loopback.
    std::string remoteAddressString() const;

    // Closes the connection: a pending start throws connectionClosed, pending
    // receives and sends fail, and every later operation fails.
    void cancel();

    const Executor& queue() const { return queue_; }

private:
    using StateHandler = std::function<void(State, const std::string& error)>;

    asio::awaitable<std::optional<platform::Bytes>> receiveRaw(std::size_t maxBytes,
                                                               std::optional<double> timeoutSeconds);
    asio::awaitable<void> sendRaw(platform::Bytes data);
    asio::awaitable<std::optional<platform::Bytes>> receiveDecrypted(std::size_t maxBytes,
                                                                     std::optional<double> timeoutSeconds);
    asio::awaitable<void> sendEncrypted(platform::Bytes data);

    // The plain path, taken when the caller already runs on `queue_`: the
    // socket is used straight from the caller's coroutine, so a receive
    // resumes it from the readiness event itself and a send that fits the
    // socket buffer completes without a round through the event queue. The
    // read time-out is a watchdog that is re-armed only when it fires, not
    // set and cancelled for every receive.
    asio::awaitable<std::optional<platform::Bytes>> receivePlain(std::size_t maxBytes,
                                                                 std::optional<double> timeoutSeconds);
    asio::awaitable<void> sendPlain(platform::Bytes data);
    void armReadWatchdog(std::chrono::steady_clock::time_point expiry);
    void readWatchdogFired();

    void report(State state, const std::string& error = {});
    void cancelOnQueue();
    // Drops the state handler first, so that the cancellation is not reported.
    void cancelQuietly();
    void beginConnect();
    void connectTo(const asio::ip::tcp::resolver::results_type& endpoints);
    void setRemoteEndpoint(const asio::ip::tcp::endpoint& endpoint);

    Executor queue_;
    asio::ip::tcp::socket socket_;
    std::shared_ptr<platform::Bytes> receiveBuffer_;
    // The plain path's read time-out, used on `queue_` only: when the pending
    // receive must have data by, and when the watchdog timer fires next.
    std::optional<asio::steady_timer> readWatchdog_;
    std::optional<std::chrono::steady_clock::time_point> readDeadline_;
    std::chrono::steady_clock::time_point watchdogExpiry_;
    std::uint64_t watchdogGeneration_ = 0;
    bool watchdogArmed_ = false;
    bool readTimedOut_ = false;
    // Once the peer has ended its stream, every later receive reports the end
    // again at once. The socket itself is not asked: after its end-of-stream
    // read, the event loop waits for a readiness that never comes.
    std::atomic<bool> peerEnded_{false};
    std::optional<std::pair<std::string, std::uint16_t>> target_;
    asio::ip::tcp::resolver resolver_;
    State state_ = State::setup;
    StateHandler stateHandler_;

    // Set once the handshake is done; guarded by `tlsLock_` while it is used.
    std::optional<platform::TLSSession> tls_;
    std::atomic<bool> tlsActive_{false};
    std::mutex tlsLock_;

    mutable std::mutex remoteLock_;
    std::optional<asio::ip::tcp::endpoint> remoteEndpoint_;
};

} // namespace zentoquarn
