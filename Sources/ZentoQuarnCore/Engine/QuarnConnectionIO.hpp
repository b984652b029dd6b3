#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/ReadableFile.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace asio::ssl {
class context;
} // namespace asio::ssl

namespace platform {
class TLSClientOptions;
class TLSIdentity;
} // namespace platform

namespace zentoquarn {

// One TCP connection as a few awaitable operations over its stream (the
// socket, or a TLS stream over it once `startTLS` ran): start with a
// time-out, receive one chunk, send, and the two-way relay between two
// connections. It knows no protocol: it never logs, never retries a failed
// operation and never looks at the bytes.
//
// Every operation runs on the connection's `queue` (the caller's coroutine
// runs there), one receive and one send at a time; only `cancel` may come
// from any thread.
class QuarnConnectionIO {
public:
    using Executor = asio::any_io_executor;

    // A connection a listener accepted; it is ready as soon as it is started.
    // `peer`, when the accept reported it, spares asking the socket again.
    static std::shared_ptr<QuarnConnectionIO> accepted(asio::ip::tcp::socket socket, Executor queue,
                                                       std::optional<asio::ip::tcp::endpoint> peer = std::nullopt);
    // An outgoing connection to `host` and `port`, opened by `start`.
    static std::shared_ptr<QuarnConnectionIO> outgoing(std::string host, std::uint16_t port, Executor queue);

    QuarnConnectionIO(asio::ip::tcp::socket socket, Executor queue,
                      std::optional<asio::ip::tcp::endpoint> peer = std::nullopt);
    QuarnConnectionIO(std::string host, std::uint16_t port, Executor queue);
    ~QuarnConnectionIO();

    QuarnConnectionIO(const QuarnConnectionIO&) = delete;
    QuarnConnectionIO& operator=(const QuarnConnectionIO&) = delete;

    // Returns once the connection is ready. Throws QuarnIOError: connectionFailed
    // (with the system's text; a refused connect fails at once),
    // connectionClosed (cancelled before or while starting) or timeout. A
    // time-out of zero or less fires at once; a time-out cancels the
    // connection before the caller sees it.
    asio::awaitable<void> start(double timeoutSeconds);
    // True for an accepted connection that is open and was not cancelled: it
    // needs no `start`, which would only say so.
    bool readyAsAccepted() const;

    // One receive of 1 to `maxBytes` bytes (at most 65,536): the bytes; an
    // empty buffer when nothing arrived this time; absent when the peer ended
    // the stream (and for every receive after that). No buffer is held while
    // it waits. With a time-out above zero, running out of time cancels the
    // connection and throws timeout; a failed receive throws connectionFailed.
    asio::awaitable<std::optional<platform::Bytes>> receiveChunk(std::size_t maxBytes,
                                                                 std::optional<double> timeoutSeconds = std::nullopt);

    // Watches the peer, taking nothing, until `stopWatchingPeer`: a peer
    // that leaves meanwhile (resets the connection) has `other` cancelled,
    // so that whatever waits on `other` for it ends at once. The end of the
    // peer's stream is a half-close, not a leaving: the peer still reads
    // its answer. Runs on the queue's one thread; one watch at a time.
    void watchPeer(const std::shared_ptr<QuarnConnectionIO>& other);
    // Ends the watch; true when the peer left while it ran.
    bool stopWatchingPeer();

    // From now on a send that waits on the peer must see it take at least
    // `minimumBytes` in every `window`, or the connection is cancelled and the
    // send throws timeout: a peer that stops reading cannot hold a send for
    // ever. Without it sends wait as long as the peer does.
    void setSendProgress(std::chrono::milliseconds window, std::size_t minimumBytes);

    // Every byte the connection's sends have handed to the system so far
    // (over TLS, the bytes before encryption).
    std::uint64_t sentBytes() const;
    // Of those, the bytes that have left for the peer (those it
    // acknowledged), counted until the connection was cut: what a reset
    // threw away never reached the peer. Over TLS, the bytes of the records
    // it acknowledged whole. Asks the system.
    std::uint64_t leftBytes() const;
    // The bytes that reached the peer, once a peer that ended its stream
    // has had its chance to take them: one that only half-closed reads on
    // and acknowledges them, one that closed resets the connection when they
    // arrive, and only what it acknowledged before counts. Waits for either
    // at most `bound`, then counts all that was sent. A peer that has not
    // ended its stream is not waited on: all that was sent counts.
    asio::awaitable<std::uint64_t> leftBytesOnceTaken(std::chrono::milliseconds bound);

    // Returns once every byte has been handed to the system; empty data returns
    // at once. Throws connectionFailed, or timeout (see `setSendProgress`).
    asio::awaitable<void> send(platform::Bytes data);
    // The same for bytes the caller keeps alive until it returns.
    asio::awaitable<void> send(std::span<const std::uint8_t> data);

    // On a connection that carries plain bytes: `head`, then `length` bytes
    // of `file` from `offset`, which the system copies to the socket itself.
    // False when the file ends early, the socket fails or TLS runs (nothing
    // is sent then); the peer of a failure sees a cut-short response.
    asio::awaitable<bool> sendFile(std::span<const std::uint8_t> head, const platform::ReadableFile& file,
                                   std::uint64_t offset, std::uint64_t length);

    // Copies each side to the other until either side ends or fails, then
    // cancels both; returns when both directions have ended. Bytes in
    // `initialUpstreamBytes` reach `upstream` first. Both connections share
    // the caller's queue. Never throws.
    static asio::awaitable<void> relayBidirectional(std::shared_ptr<QuarnConnectionIO> client,
                                                    std::shared_ptr<QuarnConnectionIO> upstream,
                                                    std::optional<platform::Bytes> initialUpstreamBytes = std::nullopt);

    // The server side of a TLS handshake on this started connection, with
    // `identity` as the certificate. `alreadyReceived` (bytes read before,
    // such as a ClientHello looked at in the clear) goes to the handshake
    // first. Afterwards receives and sends carry the decrypted stream. Throws
    // QuarnIOError: timeout (the connection is then cancelled),
    // connectionClosed (the peer ended during the handshake) or
    // connectionFailed (with OpenSSL's text; the alert, if any, was sent).
    asio::awaitable<void> startTLS(asio::ssl::context& context, const platform::TLSIdentity& identity,
                                   platform::Bytes alreadyReceived, double timeoutSeconds);
    // The client side, whose peer must prove to be `peerName`; as above, and
    // connectionFailed "invalid TLS server name <name>" for a name OpenSSL
    // cannot take.
    asio::awaitable<void> startTLS(const platform::TLSClientOptions& options, const std::string& peerName,
                                   double timeoutSeconds);

    // The peer's host (no port); "127.0.0.1" while the peer is not known and
    // for a TLS connection, which is terminated on loopback.
    std::string remoteAddressString() const;

    // Closes the connection: a pending start throws connectionClosed, pending
    // receives and sends fail, and every later operation fails. A TLS peer
    // is sent the close alert first, so it can tell the end from a cut.
    void cancel();
    // Closes it as cut: like `cancel`, but the peer is reset rather than
    // shown an orderly end, and a TLS peer gets no close alert, so it cannot
    // take what it received for whole.
    void abort();

    const Executor& queue() const { return queue_; }

private:
    // The stream and its read watchdog, shared with the handlers that may
    // run after the connection is gone (the watchdog's wait, a cancel).
    struct Channel;

    asio::awaitable<void> handshake(double timeoutSeconds);

    Executor queue_;
    std::shared_ptr<Channel> channel_;
    std::optional<std::pair<std::string, std::uint16_t>> target_;
    std::optional<asio::ip::tcp::endpoint> remoteEndpoint_;
};

} // namespace zentoquarn
