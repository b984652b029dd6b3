#include "Platform/LoopbackListener.hpp"

#include <asio/dispatch.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

namespace platform {

std::shared_ptr<LoopbackListener> LoopbackListener::make(asio::any_io_executor queue, ContextChooser chooseContext,
                                                         asio::ip::address address, std::uint16_t port) {
    return std::make_shared<LoopbackListener>(Token{}, std::move(queue), std::move(chooseContext), address, port);
}

LoopbackListener::LoopbackListener(Token, asio::any_io_executor queue, ContextChooser chooseContext,
                                   asio::ip::address address, std::uint16_t port)
    : queue_(std::move(queue)), chooseContext_(std::move(chooseContext)), endpoint_(address, port),
      acceptor_(queue_) {}

void LoopbackListener::setStateHandler(StateHandler handler) {
    std::lock_guard guard(lock_);
    stateHandler_ = std::move(handler);
}

void LoopbackListener::setNewConnectionHandler(ConnectionHandler handler) {
    std::lock_guard guard(lock_);
    connectionHandler_ = std::move(handler);
}

void LoopbackListener::start() {
    asio::post(queue_, [self = shared_from_this()] { self->bindAndListen(); });
}

void LoopbackListener::cancel() {
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    asio::dispatch(queue_, [self = shared_from_this()] {
        asio::error_code ignored;
        const bool wasOpen = self->acceptor_.is_open();
        self->acceptor_.close(ignored);
        self->boundPort_ = 0;
        if (wasOpen) self->report(State::cancelled);
    });
}

std::optional<std::uint16_t> LoopbackListener::boundPort() const {
    const std::uint16_t port = boundPort_.load();
    if (port == 0) return std::nullopt;
    return port;
}

void LoopbackListener::bindAndListen() {
    {
        std::lock_guard guard(lock_);
        if (cancelled_) return;
    }
    report(State::setup);
    asio::error_code error;
    acceptor_.open(endpoint_.protocol(), error);
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error && endpoint_.address().is_v6()) acceptor_.set_option(asio::ip::v6_only(true), error);
    if (!error) acceptor_.bind(endpoint_, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        asio::error_code ignored;
        acceptor_.close(ignored);
        report(State::failed, error.message());
        return;
    }
    boundPort_ = acceptor_.local_endpoint(error).port();
    report(State::ready);
    acceptNext();
}

void LoopbackListener::acceptNext() {
    acceptor_.async_accept(chooseContext_(), [self = shared_from_this()](const asio::error_code& error,
                                                                      asio::ip::tcp::socket socket) {
        if (!self->acceptor_.is_open()) return;
        if (error) {
            // Running out of descriptors or memory is passing; keep listening.
            if (error == asio::error::no_descriptors || error == asio::error::no_memory ||
                error == asio::error::no_buffer_space || error == asio::error::connection_aborted) {
                self->acceptNext();
                return;
            }
            asio::error_code ignored;
            self->acceptor_.close(ignored);
            self->report(State::failed, error.message());
            return;
        }
        ConnectionHandler handler;
        {
            std::lock_guard guard(self->lock_);
            handler = self->connectionHandler_;
        }
        if (handler) handler(std::move(socket));
        self->acceptNext();
    });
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
