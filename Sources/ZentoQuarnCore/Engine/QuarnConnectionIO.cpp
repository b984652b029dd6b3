#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"

#include "ZentoQuarnCore/Engine/OneShotContinuation.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace zentoquarn {

namespace {

// The relay moves at most this much per receive and holds one chunk per direction.
constexpr std::size_t kRelayChunkBytes = 65536;
// Room for one whole TLS record with its header and overhead.
constexpr std::size_t kTLSRecordBytes = 16'384 + 2'048;

std::chrono::steady_clock::duration durationFromSeconds(double seconds) {
    // Clamped so that an absurd time-out cannot overflow the clock.
    constexpr double kLongest = 365.0 * 24 * 3600;
    const double bounded = std::clamp(seconds, 0.0, kLongest);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounded));
}

asio::awaitable<void> pump(std::shared_ptr<QuarnConnectionIO> from, std::shared_ptr<QuarnConnectionIO> to);

} // namespace

std::shared_ptr<QuarnConnectionIO> QuarnConnectionIO::accepted(asio::ip::tcp::socket socket, Executor queue) {
    return std::make_shared<QuarnConnectionIO>(Token{}, std::move(socket), std::move(queue));
}

std::shared_ptr<QuarnConnectionIO> QuarnConnectionIO::outgoing(std::string host, std::uint16_t port, Executor queue) {
    return std::make_shared<QuarnConnectionIO>(Token{}, std::move(host), port, std::move(queue));
}

QuarnConnectionIO::QuarnConnectionIO(Token, asio::ip::tcp::socket socket, Executor queue)
    : queue_(std::move(queue)), socket_(std::move(socket)), resolver_(queue_) {
    asio::error_code error;
    const auto endpoint = socket_.remote_endpoint(error);
    if (!error) {
        remoteEndpoint_ = endpoint;
    }
}

QuarnConnectionIO::QuarnConnectionIO(Token, std::string host, std::uint16_t port, Executor queue)
    : queue_(std::move(queue)), socket_(queue_), target_(std::make_pair(std::move(host), port)), resolver_(queue_) {}

asio::awaitable<void> QuarnConnectionIO::start(double timeoutSeconds) {
    auto self = shared_from_this();
    // The operation is named before it is awaited: GCC 12 destroys a lambda
    // temporary inside a co_await expression twice.
    auto install = [self, timeoutSeconds](std::shared_ptr<OneShotContinuation<void>> once) {
        auto timer = std::make_shared<asio::steady_timer>(self->queue_, durationFromSeconds(timeoutSeconds));
        std::weak_ptr<QuarnConnectionIO> weak = self;
        timer->async_wait([weak, once](const asio::error_code& error) {
            if (error) {
                return; // cancelled: the connection settled first
            }
            if (auto connection = weak.lock()) {
                // Quietly, so that the caller sees the time-out rather than
                // the cancellation it causes.
                connection->stateHandler_ = nullptr;
                connection->cancelOnQueue();
            }
            once->resumeThrowing(QuarnIOError::timeout());
        });

        self->stateHandler_ = [timer, once](State state, const std::string& error) {
            switch (state) {
            case State::ready:
                timer->cancel();
                once->resumeReturning();
                break;
            case State::failed:
                timer->cancel();
                once->resumeThrowing(QuarnIOError::connectionFailed(error));
                break;
            case State::cancelled:
                timer->cancel();
                once->resumeThrowing(QuarnIOError::connectionClosed());
                break;
            case State::setup:
            case State::preparing:
                break;
            }
        };

        if (self->state_ != State::setup) {
            // Started twice or cancelled before start: report where it stands.
            self->report(self->state_ == State::ready ? State::ready : State::cancelled);
        } else if (self->target_) {
            self->beginConnect();
        } else if (self->socket_.is_open()) {
            self->state_ = State::ready;
            self->report(State::ready);
        } else {
            self->state_ = State::cancelled;
            self->report(State::cancelled);
        }
    };
    co_await awaitOneShot<void>(queue_, std::move(install));
    // Only a successful start drops the handler; after a failure any later
    // state change finds the one-shot object already spent.
    asio::dispatch(queue_, [self] { self->stateHandler_ = nullptr; });
}

void QuarnConnectionIO::report(State state, const std::string& error) {
    if (stateHandler_) {
        StateHandler handler = stateHandler_;
        handler(state, error);
    }
}

void QuarnConnectionIO::beginConnect() {
    state_ = State::preparing;
    report(State::preparing);
    auto self = shared_from_this();
    // An address needs no lookup, and a lookup costs a trip through the
    // resolver's own thread on every upstream request.
    asio::error_code notAnAddress;
    const asio::ip::address address = asio::ip::make_address(target_->first, notAnAddress);
    if (!notAnAddress) {
        connectTo(asio::ip::tcp::resolver::results_type::create({address, target_->second}, target_->first,
                                                                std::to_string(target_->second)));
        return;
    }
    resolver_.async_resolve(target_->first, std::to_string(target_->second),
                            asio::bind_executor(queue_, [self](const asio::error_code& error,
                                                               asio::ip::tcp::resolver::results_type results) {
                                if (self->state_ != State::preparing) {
                                    return;
                                }
                                if (error) {
                                    self->state_ = State::failed;
                                    self->report(State::failed, error.message());
                                    return;
                                }
                                self->connectTo(results);
                            }));
}

void QuarnConnectionIO::connectTo(const asio::ip::tcp::resolver::results_type& endpoints) {
    auto self = shared_from_this();
    asio::async_connect(
        socket_, endpoints,
        asio::bind_executor(queue_, [self, endpoints](const asio::error_code& error, const asio::ip::tcp::endpoint& peer) {
            if (self->state_ != State::preparing) {
                return;
            }
            if (!error) {
                self->setRemoteEndpoint(peer);
                self->state_ = State::ready;
                self->report(State::ready);
                return;
            }
            // Linux answers a connect definitively: a refusal means nothing
            // listens there now, so waiting for the start time-out would only
            // turn the system's clear answer into a vague one.
            self->state_ = State::failed;
            self->report(State::failed, error.message());
        }));
}

void QuarnConnectionIO::setRemoteEndpoint(const asio::ip::tcp::endpoint& endpoint) {
    std::lock_guard lock(remoteLock_);
    remoteEndpoint_ = endpoint;
}

std::string QuarnConnectionIO::remoteAddressString() const {
    std::lock_guard lock(remoteLock_);
    if (!remoteEndpoint_ || tlsActive_) {
        return "127.0.0.1";
    }
    return remoteEndpoint_->address().to_string();
}

void QuarnConnectionIO::cancel() {
    asio::dispatch(queue_, [self = shared_from_this()] { self->cancelOnQueue(); });
}

void QuarnConnectionIO::cancelQuietly() {
    asio::dispatch(queue_, [self = shared_from_this()] {
        self->stateHandler_ = nullptr;
        self->cancelOnQueue();
    });
}

void QuarnConnectionIO::cancelOnQueue() {
    if (state_ == State::cancelled) {
        return;
    }
    state_ = State::cancelled;
    asio::error_code ignored;
    resolver_.cancel();
    // Shutting down first makes the peer see the end at once; closing then
    // completes every pending receive and send with an error.
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    report(State::cancelled);
}

asio::awaitable<std::optional<platform::Bytes>> QuarnConnectionIO::receiveChunk(std::size_t maxBytes,
                                                                                std::optional<double> timeoutSeconds) {
    if (tlsActive_) {
        co_return co_await receiveDecrypted(maxBytes, timeoutSeconds);
    }
    // Named first: GCC 12 mishandles a co_await inside a condition.
    const auto executor = co_await asio::this_coro::executor;
    if (executor == queue_) {
        co_return co_await receivePlain(maxBytes, timeoutSeconds);
    }
    co_return co_await receiveRaw(maxBytes, timeoutSeconds);
}

asio::awaitable<void> QuarnConnectionIO::send(platform::Bytes data) {
    const auto executor = co_await asio::this_coro::executor;
    if (tlsActive_) {
        co_await sendEncrypted(std::move(data));
    } else if (executor == queue_) {
        co_await sendPlain(std::move(data));
    } else {
        co_await sendRaw(std::move(data));
    }
}

asio::awaitable<void> QuarnConnectionIO::startTLS(platform::TLSSession session, platform::Bytes alreadyReceived,
                                                  double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + durationFromSeconds(timeoutSeconds);
    session.feed(alreadyReceived);
    for (;;) {
        const auto progress = session.handshake();
        platform::Bytes outgoing = session.takeOutgoing();
        if (!outgoing.empty()) {
            try {
                co_await sendRaw(std::move(outgoing));
            } catch (const QuarnIOError&) {
                if (progress != platform::TLSSession::Progress::failed) throw;
            }
        }
        if (progress == platform::TLSSession::Progress::done) break;
        if (progress == platform::TLSSession::Progress::failed) {
            throw QuarnIOError::connectionFailed(session.lastError());
        }
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            cancel();
            throw QuarnIOError::timeout();
        }
        auto incoming = co_await receiveRaw(kTLSRecordBytes, left);
        if (!incoming) {
            throw QuarnIOError::connectionClosed();
        }
        session.feed(*incoming);
    }
    std::lock_guard lock(tlsLock_);
    tls_ = std::move(session);
    tlsActive_ = true;
}

asio::awaitable<std::optional<platform::Bytes>>
QuarnConnectionIO::receiveDecrypted(std::size_t maxBytes, std::optional<double> timeoutSeconds) {
    for (;;) {
        std::optional<platform::Bytes> plain;
        platform::Bytes outgoing;
        {
            std::lock_guard lock(tlsLock_);
            try {
                plain = tls_->read(std::max<std::size_t>(maxBytes, 1));
            } catch (const std::runtime_error& failure) {
                throw QuarnIOError::connectionFailed(failure.what());
            }
            // Reading may answer the peer (a key update, a close alert).
            outgoing = tls_->takeOutgoing();
        }
        if (!outgoing.empty()) {
            co_await sendRaw(std::move(outgoing));
        }
        if (!plain || !plain->empty()) {
            co_return plain;
        }
        auto incoming = co_await receiveRaw(kTLSRecordBytes, timeoutSeconds);
        if (!incoming) {
            // The peer ended without a close alert: as good as an end of stream here.
            co_return std::nullopt;
        }
        std::lock_guard lock(tlsLock_);
        tls_->feed(*incoming);
    }
}

asio::awaitable<void> QuarnConnectionIO::sendEncrypted(platform::Bytes data) {
    if (data.empty()) {
        co_return;
    }
    platform::Bytes outgoing;
    {
        std::lock_guard lock(tlsLock_);
        try {
            tls_->write(data);
        } catch (const std::runtime_error& failure) {
            throw QuarnIOError::connectionFailed(failure.what());
        }
        outgoing = tls_->takeOutgoing();
    }
    co_await sendRaw(std::move(outgoing));
}

asio::awaitable<std::optional<platform::Bytes>> QuarnConnectionIO::receiveRaw(std::size_t maxBytes,
                                                                              std::optional<double> timeoutSeconds) {
    using Chunk = std::optional<platform::Bytes>;
    if (peerEnded_) {
        co_return std::nullopt;
    }
    auto self = shared_from_this();
    auto install = [self, maxBytes, timeoutSeconds](std::shared_ptr<OneShotContinuation<Chunk>> once) {
        std::shared_ptr<asio::steady_timer> timer;
        if (timeoutSeconds && *timeoutSeconds > 0) {
            timer = std::make_shared<asio::steady_timer>(self->queue_, durationFromSeconds(*timeoutSeconds));
            std::weak_ptr<QuarnConnectionIO> weak = self;
            timer->async_wait([weak, once](const asio::error_code& error) {
                if (error) {
                    return;
                }
                if (auto connection = weak.lock()) {
                    connection->cancelOnQueue();
                }
                once->resumeThrowing(QuarnIOError::timeout());
            });
        }
        // One receive buffer per connection, reused while no other receive holds
        // it: allocating and zero-filling a fresh buffer of `maxBytes` for every
        // chunk dominated small-message workloads.
        const std::size_t capacity = std::max<std::size_t>(maxBytes, 1);
        if (!self->receiveBuffer_ || self->receiveBuffer_.use_count() > 1) {
            self->receiveBuffer_ = std::make_shared<platform::Bytes>();
        }
        auto buffer = self->receiveBuffer_;
        if (buffer->size() < capacity) {
            buffer->resize(capacity);
        }
        std::weak_ptr<QuarnConnectionIO> weak = self;
        self->socket_.async_read_some(
            asio::buffer(buffer->data(), capacity),
            asio::bind_executor(self->queue_, [weak, timer, once, buffer](const asio::error_code& error,
                                                                         std::size_t count) {
                if (timer) {
                    timer->cancel();
                }
                // The shutdown that a cancellation starts with can complete a
                // pending receive as an end of stream before the close aborts
                // it; a cancelled connection still fails every pending receive.
                const auto connection = weak.lock();
                if (!connection || connection->state_ == State::cancelled) {
                    once->resumeThrowing(
                        QuarnIOError::connectionFailed(asio::error_code(asio::error::operation_aborted).message()));
                } else if (count > 0) {
                    once->resumeReturning(platform::Bytes(buffer->begin(), buffer->begin() + count));
                } else if (error == asio::error::eof) {
                    connection->peerEnded_ = true;
                    once->resumeReturning(std::nullopt);
                } else if (error) {
                    once->resumeThrowing(QuarnIOError::connectionFailed(error.message()));
                } else {
                    once->resumeReturning(platform::Bytes{});
                }
            }));
    };
    co_return co_await awaitOneShot<Chunk>(queue_, std::move(install));
}

asio::awaitable<void> QuarnConnectionIO::sendRaw(platform::Bytes data) {
    if (data.empty()) {
        co_return;
    }
    auto self = shared_from_this();
    auto payload = std::make_shared<platform::Bytes>(std::move(data));
    auto install = [self, payload](std::shared_ptr<OneShotContinuation<void>> once) {
        asio::async_write(self->socket_, asio::buffer(*payload),
                          asio::bind_executor(self->queue_, [once, payload](const asio::error_code& error, std::size_t) {
                              if (error) {
                                  once->resumeThrowing(QuarnIOError::connectionFailed(error.message()));
                              } else {
                                  once->resumeReturning();
                              }
                          }));
    };
    co_await awaitOneShot<void>(queue_, std::move(install));
}

asio::awaitable<std::optional<platform::Bytes>>
QuarnConnectionIO::receivePlain(std::size_t maxBytes, std::optional<double> timeoutSeconds) {
    if (peerEnded_) {
        co_return std::nullopt;
    }
    const auto self = shared_from_this();
    const std::size_t capacity = std::max<std::size_t>(maxBytes, 1);
    if (!receiveBuffer_ || receiveBuffer_.use_count() > 1) {
        receiveBuffer_ = std::make_shared<platform::Bytes>();
    }
    const auto buffer = receiveBuffer_;
    if (buffer->size() < capacity) {
        buffer->resize(capacity);
    }
    readTimedOut_ = false;
    if (timeoutSeconds && *timeoutSeconds > 0) {
        readDeadline_ = std::chrono::steady_clock::now() + durationFromSeconds(*timeoutSeconds);
        if (!watchdogArmed_ || watchdogExpiry_ > *readDeadline_) {
            armReadWatchdog(*readDeadline_);
        }
    }
    asio::error_code error;
    const std::size_t count =
        co_await socket_.async_read_some(asio::buffer(buffer->data(), capacity),
                                         asio::redirect_error(asio::use_awaitable, error));
    readDeadline_.reset();
    if (readTimedOut_) {
        readTimedOut_ = false;
        throw QuarnIOError::timeout();
    }
    // As on the queued path: a cancelled connection fails the receive even
    // when its shutdown was read as an end of stream first.
    if (state_ == State::cancelled) {
        throw QuarnIOError::connectionFailed(asio::error_code(asio::error::operation_aborted).message());
    }
    if (count > 0) {
        co_return platform::Bytes(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (error == asio::error::eof) {
        peerEnded_ = true;
        co_return std::nullopt;
    }
    if (error) {
        throw QuarnIOError::connectionFailed(error.message());
    }
    co_return platform::Bytes{};
}

void QuarnConnectionIO::armReadWatchdog(std::chrono::steady_clock::time_point expiry) {
    if (!readWatchdog_) {
        readWatchdog_.emplace(queue_);
    }
    // Moving the expiry aborts a wait still pending; the generation tells
    // that handler it is stale.
    const std::uint64_t generation = ++watchdogGeneration_;
    watchdogExpiry_ = expiry;
    watchdogArmed_ = true;
    readWatchdog_->expires_at(expiry);
    std::weak_ptr<QuarnConnectionIO> weak = weak_from_this();
    readWatchdog_->async_wait([weak, generation](const asio::error_code& error) {
        const auto connection = weak.lock();
        if (!connection || connection->watchdogGeneration_ != generation) {
            return;
        }
        if (error) {
            connection->watchdogArmed_ = false;
            return;
        }
        connection->readWatchdogFired();
    });
}

void QuarnConnectionIO::readWatchdogFired() {
    watchdogArmed_ = false;
    if (!readDeadline_) {
        return; // no receive waits: the next one arms it again
    }
    if (std::chrono::steady_clock::now() < *readDeadline_) {
        armReadWatchdog(*readDeadline_);
        return;
    }
    readTimedOut_ = true;
    cancelOnQueue();
}

asio::awaitable<void> QuarnConnectionIO::sendPlain(platform::Bytes data) {
    if (data.empty()) {
        co_return;
    }
    const auto self = shared_from_this();
    asio::error_code error;
    if (!socket_.non_blocking()) {
        socket_.non_blocking(true, error);
    }
    std::size_t sent = 0;
    while (sent < data.size()) {
        error.clear();
        sent += socket_.send(asio::buffer(data.data() + sent, data.size() - sent), 0, error);
        if (!error || error == asio::error::interrupted) {
            continue;
        }
        if (error != asio::error::would_block && error != asio::error::try_again) {
            throw QuarnIOError::connectionFailed(error.message());
        }
        error.clear();
        co_await socket_.async_wait(asio::ip::tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            throw QuarnIOError::connectionFailed(error.message());
        }
    }
}

namespace {

// Copies `from` to `to` until `from` ends or either side fails, then closes
// `to`; that in turn fails the other direction's pending receive, so one
// ending side ends the whole relay. There is no half-close.
asio::awaitable<void> pump(std::shared_ptr<QuarnConnectionIO> from, std::shared_ptr<QuarnConnectionIO> to) {
    try {
        for (;;) {
            std::optional<platform::Bytes> chunk = co_await from->receiveChunk(kRelayChunkBytes);
            if (!chunk) {
                break;
            }
            if (chunk->empty()) {
                continue;
            }
            co_await to->send(std::move(*chunk));
        }
    } catch (const std::exception&) {
        // A failure in either direction ends this pump like an end of stream.
    }
}

} // namespace

asio::awaitable<void> QuarnConnectionIO::relayBidirectional(std::shared_ptr<QuarnConnectionIO> client,
                                                           std::shared_ptr<QuarnConnectionIO> upstream,
                                                           std::optional<platform::Bytes> initialUpstreamBytes) {
    if (initialUpstreamBytes && !initialUpstreamBytes->empty()) {
        try {
            co_await upstream->send(std::move(*initialUpstreamBytes));
        } catch (const std::exception&) {
            // The relay goes on: the pumps will see the broken side themselves.
        }
    }
    auto executor = co_await asio::this_coro::executor;
    auto install = [executor, client, upstream](std::shared_ptr<OneShotContinuation<void>> once) {
        auto running = std::make_shared<std::atomic<int>>(2);
        auto spawnPump = [&](std::shared_ptr<QuarnConnectionIO> from, std::shared_ptr<QuarnConnectionIO> to) {
            asio::co_spawn(executor, pump(from, to), [to, once, running](std::exception_ptr) {
                to->cancelQuietly();
                if (running->fetch_sub(1) == 1) {
                    once->resumeReturning();
                }
            });
        };
        spawnPump(client, upstream);
        spawnPump(upstream, client);
    };
    co_await awaitOneShot<void>(executor, std::move(install));
}

} // namespace zentoquarn
