#include "Platform/LoopbackListener.hpp"

#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <system_error>

namespace platform {

namespace {

constexpr auto kResourceRetryDelay = std::chrono::milliseconds(50);

// Accept failures that pass once descriptors or memory are freed again.
bool isResourceShortage(const asio::error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::no_memory ||
           error == asio::error::no_buffer_space || error == asio::error::try_again;
}

} // namespace

std::shared_ptr<LoopbackListener> LoopbackListener::make(asio::any_io_executor queue, asio::ip::address address,
                                                         std::uint16_t port, ContextChooser chooseContext) {
    return std::make_shared<LoopbackListener>(Token{}, std::move(queue), address, port, std::move(chooseContext));
}

LoopbackListener::LoopbackListener(Token, asio::any_io_executor queue, asio::ip::address address, std::uint16_t port,
                                   ContextChooser chooseContext)
    : queue_(std::move(queue)), chooseContext_(std::move(chooseContext)), endpoint_(address, port),
      acceptor_(queue_), retryTimer_(queue_) {}

void LoopbackListener::setStateHandler(StateHandler handler) {
    std::lock_guard guard(lock_);
    stateHandler_ = std::move(handler);
}

void LoopbackListener::setNewConnectionHandler(ConnectionHandler handler) {
    std::lock_guard guard(lock_);
    connectionHandler_ = std::move(handler);
}

void LoopbackListener::open() {
    std::lock_guard guard(lock_);
    if (cancelled_) throw std::system_error(asio::error::operation_aborted);
    if (const asio::error_code error = bindLocked()) throw std::system_error(error);
}

void LoopbackListener::start() {
    bool opened = false;
    {
        std::lock_guard guard(lock_);
        if (started_ || cancelled_) return;
        started_ = true;
        opened = acceptor_.is_open();
    }
    if (!opened) {
        asio::post(queue_, [self = shared_from_this()] { self->bindAndListen(); });
        return;
    }
    // Nothing is left to set up, so the owner sees the listener ready as soon
    // as `start` returns.
    report(State::ready);
    acceptNext();
}

void LoopbackListener::cancel() {
    {
        std::lock_guard guard(lock_);
        if (cancelled_) return;
        cancelled_ = true;
        asio::error_code ignored;
        retryTimer_.cancel();
        acceptor_.close(ignored);
        boundPort_ = 0;
    }
    asio::post(queue_, [self = shared_from_this()] { self->report(State::cancelled); });
}

std::optional<std::uint16_t> LoopbackListener::boundPort() const {
    std::lock_guard guard(lock_);
    if (boundPort_ == 0) return std::nullopt;
    return boundPort_;
}

asio::error_code LoopbackListener::bindLocked() {
    if (acceptor_.is_open()) return asio::error::already_open;
    asio::error_code error;
    acceptor_.open(endpoint_.protocol(), error);
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    // An IPv6 listener takes no IPv4 connections, so it never claims the port
    // of a listener on 127.0.0.1.
    if (!error && endpoint_.address().is_v6()) acceptor_.set_option(asio::ip::v6_only(true), error);
    if (!error) acceptor_.bind(endpoint_, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (!error) boundPort_ = acceptor_.local_endpoint(error).port();
    if (error) {
        asio::error_code ignored;
        acceptor_.close(ignored);
        boundPort_ = 0;
    }
    return error;
}

void LoopbackListener::bindAndListen() {
    {
        std::lock_guard guard(lock_);
        if (cancelled_) return;
    }
    report(State::setup);
    asio::error_code error;
    {
        std::lock_guard guard(lock_);
        if (cancelled_) return;
        error = bindLocked();
    }
    if (error) {
        report(State::failed, error.message());
        return;
    }
    report(State::ready);
    acceptNext();
}

void LoopbackListener::acceptNext() {
    // Chosen before taking the lock: the chooser is the owner's code.
    asio::io_context* context = chooseContext_ ? &chooseContext_() : nullptr;
    std::lock_guard guard(lock_);
    if (!acceptor_.is_open()) return;
    auto done = [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
        self->accepted(error, std::move(socket));
    };
    if (context) {
        acceptor_.async_accept(*context, std::move(done));
    } else {
        acceptor_.async_accept(std::move(done));
    }
}

void LoopbackListener::accepted(const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (!error) {
        ConnectionHandler handler;
        {
            std::lock_guard guard(lock_);
            if (!acceptor_.is_open()) return; // cancelled meanwhile: the socket closes here
            handler = connectionHandler_;
        }
        // The servers answer in small replies; without this a reply can wait
        // for the peer's delayed acknowledgement of the one before.
        asio::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (handler) handler(std::move(socket));
        acceptNext();
        return;
    }
    if (error == asio::error::connection_aborted || error == asio::error::interrupted) {
        // The peer left before its connection was taken; the listener is fine.
        acceptNext();
        return;
    }
    std::unique_lock guard(lock_);
    if (!acceptor_.is_open()) return; // closed by `cancel`
    if (isResourceShortage(error)) {
        // Retrying at once would only spin: wait a moment and keep listening.
        retryTimer_.expires_after(kResourceRetryDelay);
        retryTimer_.async_wait([self = shared_from_this()](const asio::error_code& timerError) {
            if (!timerError) self->acceptNext();
        });
        return;
    }
    asio::error_code ignored;
    acceptor_.close(ignored);
    guard.unlock();
    report(State::failed, error.message());
}

void LoopbackListener::report(State state, const std::string& error) {
    StateHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = stateHandler_;
    }
    if (handler) handler(state, error);
}

} // namespace platform
