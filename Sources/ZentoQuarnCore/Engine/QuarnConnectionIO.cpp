#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/FileServing.hpp"
#include "Platform/SocketDelivery.hpp"
#include "Platform/SocketConnect.hpp"
#include "Platform/SocketReceive.hpp"
#include "Platform/TLSClientOptions.hpp"
#include "Platform/TLSFailure.hpp"
#include "Platform/TLSServerConnection.hpp"
#include "Platform/TLSSocketStream.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace zentoquarn {

namespace {

using IOClock = std::chrono::steady_clock;
using TLSStream = platform::TLSSocketStream;

// The relay moves at most this much per receive and holds one chunk per direction.
constexpr std::size_t kRelayChunkBytes = 65536;

IOClock::duration durationFromSeconds(double seconds) {
    // Clamped so that an absurd time-out cannot overflow the clock.
    constexpr double kLongest = 365.0 * 24 * 3600;
    const double bounded = std::clamp(seconds, 0.0, kLongest);
    return std::chrono::duration_cast<IOClock::duration>(std::chrono::duration<double>(bounded));
}

std::string abortedText() { return asio::error_code(asio::error::operation_aborted).message(); }

} // namespace

struct QuarnConnectionIO::Channel : std::enable_shared_from_this<Channel> {
    Channel(asio::ip::tcp::socket connected, const Executor& queue)
        : socket(std::move(connected)), watchdog(queue), sendWatchdog(queue) {}

    asio::ip::tcp::socket socket;
    std::optional<TLSStream> tls;
    // Made only for a target given by name: making one allocates, and
    // nearly every target is an address.
    std::optional<asio::ip::tcp::resolver> resolver;
    // Set by `cancel` and `abort` on any thread; everything else is used on
    // the queue.
    std::atomic<bool> closed{false};
    // Cleared by `abort`: a cut connection never sends its close alert, and
    // ends with a reset.
    std::atomic<bool> announcesEnd{true};
    bool started = false;
    // Once the peer has ended its stream, every later receive reports the end
    // again at once: after its end-of-stream read, the socket never turns
    // readable again.
    bool peerEnded = false;
    // The watch for the peer's leaving (`watchPeer`): the wait under way,
    // told apart from an earlier one stopped, and what it saw.
    asio::cancellation_signal watchStop;
    std::uint64_t watchGeneration = 0;
    bool watching = false;
    bool peerLeft = false;

    // A timer that calls the channel back at its expiry, unless armed again
    // or disarmed first; it holds the channel only weakly.
    struct Watch {
        explicit Watch(const Executor& queue) : timer(queue) {}
        asio::steady_timer timer;
        IOClock::time_point expiry;
        std::uint64_t generation = 0;
        bool armed = false;
        void disarm() {
            ++generation;
            armed = false;
            timer.cancel();
        }
    };

    void arm(Watch Channel::*which, IOClock::time_point expiry, void (Channel::*fired)()) {
        Watch& watch = this->*which;
        const std::uint64_t generation = ++watch.generation;
        watch.expiry = expiry;
        watch.armed = true;
        watch.timer.expires_at(expiry);
        watch.timer.async_wait([weak = weak_from_this(), which, fired, generation](const asio::error_code& error) {
            const auto channel = weak.lock();
            if (!channel || ((*channel).*which).generation != generation) return;
            ((*channel).*which).armed = false;
            if (!error) ((*channel).*fired)();
        });
    }

    // One watchdog per connection bounds the operation under way: it is moved
    // only when a deadline comes earlier than its expiry, and re-armed when it
    // fires early, rather than set and cancelled for every receive.
    Watch watchdog;
    std::optional<IOClock::time_point> deadline;
    bool timedOut = false;

    void beginDeadline(double seconds) {
        timedOut = false;
        deadline = IOClock::now() + durationFromSeconds(seconds);
        if (!watchdog.armed || watchdog.expiry > *deadline) arm(&Channel::watchdog, *deadline, &Channel::watchdogFired);
    }
    void endDeadline() { deadline.reset(); }

    void watchdogFired() {
        if (!deadline) return; // nothing waits: the next operation arms it again
        if (IOClock::now() < *deadline) {
            arm(&Channel::watchdog, *deadline, &Channel::watchdogFired);
            return;
        }
        timedOut = true;
        close();
    }

    // Send progress (`setSendProgress`): while a send waits on the peer, the
    // peer must take `progressBytes` in every window. A watch of its own, as
    // a send may wait while a receive runs (the relay).
    std::optional<IOClock::duration> progressWindow;
    std::uint64_t progressBytes = 0;
    Watch sendWatchdog;
    bool sendWaiting = false;
    // Every byte the socket (or, over TLS, the stream) took so far, and that
    // count where the current window began.
    std::uint64_t taken = 0;
    std::uint64_t takenBeforeWindow = 0;
    IOClock::time_point windowEnd;
    bool sendTimedOut = false;

    // A send starts waiting on the peer; its window starts now.
    void beginSendWait() {
        if (!progressWindow || sendWaiting) return;
        sendWaiting = true;
        takenBeforeWindow = taken;
        windowEnd = IOClock::now() + *progressWindow;
        // A watch still armed from an earlier wait fires early and moves on.
        if (!sendWatchdog.armed) arm(&Channel::sendWatchdog, windowEnd, &Channel::sendWatchFired);
    }
    void endSendWait() { sendWaiting = false; }

    void sendWatchFired() {
        if (!sendWaiting) return; // nothing waits: the next wait arms it again
        if (IOClock::now() >= windowEnd) {
            if (taken - takenBeforeWindow < progressBytes) {
                // What was under way is cut: no close alert may seal it.
                sendTimedOut = true;
                announcesEnd = false;
                close();
                return;
            }
            takenBeforeWindow = taken;
            windowEnd = IOClock::now() + *progressWindow;
        }
        arm(&Channel::sendWatchdog, windowEnd, &Channel::sendWatchFired);
    }

    // Of the bytes taken so far, those that have left: what the peer
    // acknowledged. Over TLS the count is of bytes before encryption, and
    // only those whose records the peer acknowledged whole count.
    std::optional<std::uint64_t> leftAtCut;
    std::uint64_t leftNow() {
        const std::optional<std::uint64_t> acknowledged = platform::bytesAcknowledged(socket.native_handle());
        if (!acknowledged) return taken;
        return std::min(tls ? tls->writtenWithin(*acknowledged) : *acknowledged, taken);
    }

    // Finishes a TLS step that could not finish at once: waits for what it
    // needs (input received into the stream, or room in the socket), takes it
    // again, and so on. A failed receive comes with the next step; a failed
    // wait for room (the connection closed) finishes it with that error.
    // Taken at once first, a step that can finish costs no coroutine.
    template <typename TakeStep>
    asio::awaitable<TLSStream::Step> finishTLS(TLSStream::Step step, TakeStep takeStep) {
        while (step.need != TLSStream::Need::nothing) {
            if (step.need == TLSStream::Need::input) {
                auto [error, count] = co_await platform::asyncReceiveSome(socket, tls->inputSpace(), platform::kAsTuple);
                tls->received(error, count);
            } else {
                auto [error] = co_await socket.async_wait(asio::ip::tcp::socket::wait_write, platform::kAsTuple);
                if (error) co_return TLSStream::Step{TLSStream::Need::nothing, error, 0};
            }
            step = takeStep();
        }
        co_return step;
    }

    // Closing completes every pending operation with an error, and the peer
    // sees the end at once: no other descriptor holds the socket, so a
    // shutdown first would only cost a system call. A TLS peer is told of the
    // end first, or it could not tell it from a cut stream. A cut connection
    // ends with a reset instead: without it most clients take an unannounced
    // end of the stream (over TLS too) for the end of what they were sent.
    void close() {
        closed = true;
        asio::error_code ignored;
        // A cut throws away what was still queued: what had left is read
        // while the socket can still tell.
        if (!announcesEnd && socket.is_open() && !leftAtCut) leftAtCut = leftNow();
        if (resolver) resolver->cancel();
        if (tls && socket.is_open() && announcesEnd) tls->announceClose();
        if (!announcesEnd && socket.is_open()) socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        watchdog.disarm();
        sendWatchdog.disarm();
    }
};

std::shared_ptr<QuarnConnectionIO> QuarnConnectionIO::accepted(asio::ip::tcp::socket socket, Executor queue,
                                                               std::optional<asio::ip::tcp::endpoint> peer) {
    return std::make_shared<QuarnConnectionIO>(std::move(socket), std::move(queue), peer);
}

std::shared_ptr<QuarnConnectionIO> QuarnConnectionIO::outgoing(std::string host, std::uint16_t port, Executor queue) {
    return std::make_shared<QuarnConnectionIO>(std::move(host), port, std::move(queue));
}

QuarnConnectionIO::QuarnConnectionIO(asio::ip::tcp::socket socket, Executor queue,
                                     std::optional<asio::ip::tcp::endpoint> peer)
    : queue_(std::move(queue)), channel_(std::make_shared<Channel>(std::move(socket), queue_)),
      remoteEndpoint_(peer) {
    asio::error_code error;
    if (!remoteEndpoint_) {
        const auto endpoint = channel_->socket.remote_endpoint(error);
        if (!error) remoteEndpoint_ = endpoint;
    }
    // Non-blocking once, for every receive and send (a send then writes
    // straight into the socket while it takes the bytes); an accepted socket
    // already is.
    if (!channel_->socket.non_blocking()) channel_->socket.non_blocking(true, error);
}

QuarnConnectionIO::QuarnConnectionIO(std::string host, std::uint16_t port, Executor queue)
    : queue_(std::move(queue)), channel_(std::make_shared<Channel>(asio::ip::tcp::socket(queue_), queue_)),
      target_(std::make_pair(std::move(host), port)) {}

// The socket closes with the channel, and a watchdog still waiting holds it only weakly.
QuarnConnectionIO::~QuarnConnectionIO() = default;

void QuarnConnectionIO::cancel() {
    channel_->closed = true;
    asio::dispatch(queue_, [channel = channel_] { channel->close(); });
}

void QuarnConnectionIO::abort() {
    channel_->announcesEnd = false;
    cancel();
}

std::string QuarnConnectionIO::remoteAddressString() const {
    if (!remoteEndpoint_ || channel_->tls) return "127.0.0.1";
    const asio::ip::address address = remoteEndpoint_->address();
    if (!address.is_v4()) return address.to_string();
    // Dotted as inet_ntop writes it, without the formatted printing it goes
    // through for every request.
    const asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
    // At most "255.255.255.255", which fits the string's own room: nothing
    // is allocated.
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index > 0) text += '.';
        const unsigned value = bytes[index];
        if (value >= 100) text += static_cast<char>('0' + value / 100);
        if (value >= 10) text += static_cast<char>('0' + value / 10 % 10);
        text += static_cast<char>('0' + value % 10);
    }
    return text;
}

bool QuarnConnectionIO::readyAsAccepted() const {
    return !target_ && !channel_->closed && channel_->socket.is_open();
}

asio::awaitable<void> QuarnConnectionIO::start(double timeoutSeconds) {
    Channel& channel = *channel_;
    if (channel.closed) throw QuarnIOError::connectionClosed();
    if (channel.started) co_return;
    if (!target_) {
        if (!channel.socket.is_open()) throw QuarnIOError::connectionClosed();
        channel.started = true;
        co_return;
    }

    asio::error_code error;
    asio::ip::tcp::endpoint peer;
    // Linux answers a connect definitively: a refusal means nothing listens
    // there now, so it fails at once with the system's text.
    // Only an IPv6 address holds a colon: each form is read by its own parser
    // alone, rather than an IPv4 address first failing as IPv6.
    const std::string& host = target_->first;
    const asio::ip::address address = host.find(':') == std::string::npos
                                          ? asio::ip::address(asio::ip::make_address_v4(host, error))
                                          : asio::ip::address(asio::ip::make_address_v6(host, error));
    if (!error) {
        // An address needs no lookup, and a lookup costs a trip through the
        // resolver's own thread on every upstream request. The socket is
        // made non-blocking as it is made, for the connect and every send.
        // Its deadline is set only when the connect has to wait: over
        // loopback it has nearly always finished at once, and a timer armed
        // for each upstream exchange costs the event queue a system call.
        peer = asio::ip::tcp::endpoint(address, target_->second);
        if (!channel.closed) error = platform::openNonBlocking(channel.socket, peer.protocol());
        const std::function<void()> beginDeadline = [&channel, timeoutSeconds] {
            channel.beginDeadline(timeoutSeconds);
        };
        if (!error && !channel.closed) error = co_await platform::connectSocket(channel.socket, peer, beginDeadline);
    } else {
        channel.beginDeadline(timeoutSeconds);
        asio::ip::tcp::resolver::results_type endpoints;
        channel.resolver.emplace(queue_);
        std::tie(error, endpoints) =
            co_await channel.resolver->async_resolve(target_->first, std::to_string(target_->second), platform::kAsTuple);
        if (!error && !channel.closed) {
            std::tie(error, peer) = co_await asio::async_connect(channel.socket, endpoints, platform::kAsTuple);
        }
    }
    channel.endDeadline();
    if (channel.timedOut) throw QuarnIOError::timeout();
    if (channel.closed) throw QuarnIOError::connectionClosed();
    if (error) throw QuarnIOError::connectionFailed(error.message());
    remoteEndpoint_ = peer;
    channel.started = true;
}

asio::awaitable<std::optional<platform::Bytes>> QuarnConnectionIO::receiveChunk(std::size_t maxBytes,
                                                                                std::optional<double> timeoutSeconds) {
    Channel& channel = *channel_;
    if (channel.closed) throw QuarnIOError::connectionFailed(abortedText());
    if (channel.peerEnded) co_return std::nullopt;

    const std::size_t capacity = std::max<std::size_t>(maxBytes, 1);
    const bool timed = timeoutSeconds && *timeoutSeconds > 0;
    if (timed) channel.beginDeadline(*timeoutSeconds);

    // No receive holds a buffer while it waits: a plain one reads what came
    // into the thread's scratch memory and copies it out as it comes, and a
    // TLS one waits for records in the stream's own input, decrypting into
    // the scratch only once a record is whole. A connection that says
    // nothing costs no memory for its receive.
    asio::error_code error;
    platform::Bytes received;
    if (channel.tls) {
        // Taken again at each step: a coroutine may resume on another thread.
        asio::mutable_buffer into;
        const auto readStep = [&] {
            into = platform::receiveScratch(capacity);
            return channel.tls->read(into);
        };
        TLSStream::Step step = readStep();
        if (step.need != TLSStream::Need::nothing) step = co_await channel.finishTLS(step, readStep);
        error = step.error;
        // Copied out before anything else runs on this thread.
        const auto* first = static_cast<const std::uint8_t*>(into.data());
        if (step.count > 0) received.assign(first, first + step.count);
    } else {
        std::tie(error, received) = co_await platform::asyncReceiveBytes(channel.socket, capacity, platform::kAsTuple);
    }
    if (timed) channel.endDeadline();

    if (timed && channel.timedOut) throw QuarnIOError::timeout();
    // A cancelled connection fails the receive, whatever the receive itself
    // reported.
    if (channel.closed) throw QuarnIOError::connectionFailed(abortedText());
    if (!received.empty()) co_return received;
    // A TLS peer that ends without a close alert has ended all the same.
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
        channel.peerEnded = true;
        co_return std::nullopt;
    }
    if (error) {
        throw QuarnIOError::connectionFailed(
            platform::tlsFailureText(channel.tls ? channel.tls->native_handle() : nullptr, error));
    }
    co_return platform::Bytes{};
}

void QuarnConnectionIO::watchPeer(const std::shared_ptr<QuarnConnectionIO>& other) {
    Channel& channel = *channel_;
    channel.peerLeft = false;
    if (channel.closed || !channel.socket.is_open()) return;
    const std::uint64_t generation = ++channel.watchGeneration;
    channel.watching = true;
    // Only an error or a hang-up wakes this wait, through the socket's own
    // readiness: bytes the peer sends and the end of its stream leave it
    // waiting. The state then tells a reset from urgent data.
    auto watched = [weak = std::weak_ptr<Channel>(channel_), other = std::weak_ptr<QuarnConnectionIO>(other),
                    generation](const asio::error_code& error) {
        const auto watching = weak.lock();
        if (!watching || watching->watchGeneration != generation) return;
        watching->watching = false;
        if (error || watching->closed || !platform::peerHasReset(watching->socket)) return;
        watching->peerLeft = true;
        if (const auto cancelled = other.lock()) cancelled->cancel();
    };
    channel.socket.async_wait(asio::ip::tcp::socket::wait_error,
                              asio::bind_cancellation_slot(channel.watchStop.slot(), std::move(watched)));
}

bool QuarnConnectionIO::stopWatchingPeer() {
    Channel& channel = *channel_;
    if (channel.watching) {
        channel.watching = false;
        ++channel.watchGeneration;
        channel.watchStop.emit(asio::cancellation_type::all);
    }
    return channel.peerLeft;
}

std::uint64_t QuarnConnectionIO::sentBytes() const { return channel_->taken; }

std::uint64_t QuarnConnectionIO::leftBytes() const {
    Channel& channel = *channel_;
    if (channel.leftAtCut) return *channel.leftAtCut;
    if (!channel.socket.is_open()) return channel.taken;
    return channel.leftNow();
}

asio::awaitable<std::uint64_t> QuarnConnectionIO::leftBytesOnceTaken(std::chrono::milliseconds bound) {
    const std::shared_ptr<Channel> channel = channel_;
    if (channel->closed || !channel->socket.is_open()) co_return leftBytes();
    if (!platform::peerHasEnded(channel->socket)) co_return channel->taken;
    // Neither an acknowledgement nor a reset wakes a wait of its own: the
    // state is looked at again every little while.
    constexpr auto kLookAgain = std::chrono::milliseconds(2);
    const IOClock::time_point deadline = IOClock::now() + bound;
    asio::steady_timer timer(queue_);
    for (;;) {
        if (channel->closed || !channel->socket.is_open()) co_return leftBytes();
        // All of it acknowledged: whether the peer reset since cannot
        // change what it took.
        const std::uint64_t left = channel->leftNow();
        if (left >= channel->taken) co_return channel->taken;
        if (platform::peerHasReset(channel->socket)) co_return left;
        // Past the bound, what is still under way may yet arrive.
        if (IOClock::now() >= deadline) co_return channel->taken;
        timer.expires_after(kLookAgain);
        co_await timer.async_wait(platform::kAsTuple);
    }
}

asio::awaitable<void> QuarnConnectionIO::send(platform::Bytes data) {
    const std::span<const std::uint8_t> bytes(data);
    co_await send(bytes);
}

void QuarnConnectionIO::setSendProgress(std::chrono::milliseconds window, std::size_t minimumBytes) {
    channel_->progressWindow = std::chrono::duration_cast<IOClock::duration>(window);
    channel_->progressBytes = minimumBytes;
}

asio::awaitable<void> QuarnConnectionIO::send(std::span<const std::uint8_t> data) {
    if (data.empty()) co_return;
    Channel& channel = *channel_;
    if (channel.closed) throw QuarnIOError::connectionFailed(abortedText());
    asio::error_code error;
    if (channel.tls) {
        // Record by record, so the progress of a long write is seen.
        channel.beginSendWait();
        std::size_t sent = 0;
        while (sent < data.size() && !error) {
            const auto writeStep = [&] {
                return channel.tls->write(asio::buffer(data.data() + sent, data.size() - sent));
            };
            TLSStream::Step step = writeStep();
            if (step.need != TLSStream::Need::nothing) step = co_await channel.finishTLS(step, writeStep);
            error = step.error;
            sent += step.count;
            channel.taken += step.count;
        }
        channel.endSendWait();
        if (channel.sendTimedOut) throw QuarnIOError::timeout();
        if (error) throw QuarnIOError::connectionFailed(platform::tlsFailureText(channel.tls->native_handle(), error));
        co_return;
    }
    // Straight into the socket while it takes the bytes: a reply that fits
    // the socket buffer then goes out without a round through the event queue.
    asio::ip::tcp::socket& socket = channel.socket;
    if (!socket.non_blocking()) socket.non_blocking(true, error);
    std::size_t sent = 0;
    while (sent < data.size()) {
        error.clear();
        const std::size_t wrote = socket.send(asio::buffer(data.data() + sent, data.size() - sent), 0, error);
        sent += wrote;
        channel.taken += wrote;
        if (!error || error == asio::error::interrupted) continue;
        if (error != asio::error::would_block && error != asio::error::try_again) break;
        // Only a send the socket cannot take at once waits on the peer.
        channel.beginSendWait();
        std::tie(error) = co_await socket.async_wait(asio::ip::tcp::socket::wait_write, platform::kAsTuple);
        if (error) break;
    }
    channel.endSendWait();
    if (channel.sendTimedOut) throw QuarnIOError::timeout();
    if (channel.closed) throw QuarnIOError::connectionFailed(abortedText());
    if (error && error != asio::error::interrupted) throw QuarnIOError::connectionFailed(error.message());
}

asio::awaitable<bool> QuarnConnectionIO::sendFile(std::span<const std::uint8_t> head,
                                                  const platform::ReadableFile& file, std::uint64_t offset,
                                                  std::uint64_t length) {
    Channel& channel = *channel_;
    if (channel.tls || channel.closed) co_return false;
    channel.beginSendWait();
    const bool sent =
        co_await platform::sendFileToSocket(channel.socket, head, file, offset, length, &channel.taken);
    channel.endSendWait();
    co_return sent && !channel.closed;
}

asio::awaitable<void> QuarnConnectionIO::startTLS(asio::ssl::context& context, const platform::TLSIdentity& identity,
                                                  platform::Bytes alreadyReceived, double timeoutSeconds) {
    Channel& channel = *channel_;
    // Made from the identity's ready context: the key and chain were
    // installed and checked once, not again for every connection.
    SSL* connection = platform::newTLSServerConnection(context, identity);
    if (connection == nullptr) {
        throw QuarnIOError::connectionFailed("cannot install the certificate");
    }
    channel.tls.emplace(channel.socket, connection, std::move(alreadyReceived));
    co_await handshake(timeoutSeconds);
}

asio::awaitable<void> QuarnConnectionIO::startTLS(const platform::TLSClientOptions& options,
                                                  const std::string& peerName, double timeoutSeconds) {
    Channel& channel = *channel_;
    channel.tls.emplace(channel.socket, options.context());
    if (!platform::TLSClientOptions::prepare(channel.tls->native_handle(), peerName)) {
        throw QuarnIOError::connectionFailed("invalid TLS server name " + peerName);
    }
    co_await handshake(timeoutSeconds);
}

asio::awaitable<void> QuarnConnectionIO::handshake(double timeoutSeconds) {
    Channel& channel = *channel_;
    if (channel.closed) throw QuarnIOError::connectionClosed();
    channel.beginDeadline(timeoutSeconds);
    const auto handshakeStep = [&] { return channel.tls->handshake(); };
    TLSStream::Step step = handshakeStep();
    if (step.need != TLSStream::Need::nothing) step = co_await channel.finishTLS(step, handshakeStep);
    const asio::error_code error = step.error;
    channel.endDeadline();
    if (channel.timedOut) throw QuarnIOError::timeout();
    if (!error) co_return;
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
        throw QuarnIOError::connectionClosed();
    }
    if (channel.closed) throw QuarnIOError::connectionClosed();
    throw QuarnIOError::connectionFailed(platform::tlsFailureText(channel.tls->native_handle(), error));
}

namespace {

// Copies `from` to `to` until `from` ends or either side fails, then closes
// `to`; that in turn fails the other direction's pending receive, so one
// ending side ends the whole relay. There is no half-close.
asio::awaitable<void> pump(QuarnConnectionIO& from, QuarnConnectionIO& to) {
    try {
        for (;;) {
            std::optional<platform::Bytes> chunk = co_await from.receiveChunk(kRelayChunkBytes);
            if (!chunk) break;
            if (chunk->empty()) continue;
            co_await to.send(std::move(*chunk));
        }
    } catch (const std::exception&) {
        // A failure in either direction ends this pump like an end of stream.
    }
    to.cancel();
}

} // namespace

asio::awaitable<void> QuarnConnectionIO::relayBidirectional(std::shared_ptr<QuarnConnectionIO> client,
                                                           std::shared_ptr<QuarnConnectionIO> upstream,
                                                           std::optional<platform::Bytes> initialUpstreamBytes) {
    using namespace asio::experimental::awaitable_operators;
    if (initialUpstreamBytes && !initialUpstreamBytes->empty()) {
        try {
            co_await upstream->send(std::move(*initialUpstreamBytes));
        } catch (const std::exception&) {
            // The relay goes on: the pumps will see the broken side themselves.
        }
    }
    auto toUpstream = pump(*client, *upstream);
    auto toClient = pump(*upstream, *client);
    co_await (std::move(toUpstream) && std::move(toClient));
}

} // namespace zentoquarn
