#include "Platform/TCPListener.hpp"

#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <future>

namespace platform {

namespace {

// Accept failures that pass once descriptors or memory are freed again: the
// listener pauses instead of giving up.
bool isTransientAcceptError(const asio::error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == asio::error::connection_aborted ||
           error == asio::error::interrupted || error == asio::error::try_again;
}

constexpr auto kTransientAcceptPause = std::chrono::milliseconds(50);

} // namespace

std::shared_ptr<TCPListener> TCPListener::openLoopback(asio::any_io_executor executor, std::uint16_t port) {
    // A strand of its own serializes the accept with `cancel`, whatever threads
    // the executor runs on.
    Strand strand = asio::make_strand(executor);
    asio::ip::tcp::acceptor acceptor(strand);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return std::make_shared<TCPListener>(Token{}, std::move(strand), std::move(acceptor));
}

TCPListener::TCPListener(Token, Strand strand, asio::ip::tcp::acceptor acceptor)
    : strand_(std::move(strand)), acceptor_(std::move(acceptor)) {
    asio::error_code error;
    port_ = acceptor_.local_endpoint(error).port();
}

void TCPListener::setStateHandler(StateHandler handler) {
    std::lock_guard guard(lock_);
    stateHandler_ = std::move(handler);
}

void TCPListener::setNewConnectionHandler(ConnectionHandler handler) {
    std::lock_guard guard(lock_);
    connectionHandler_ = std::move(handler);
}

std::uint16_t TCPListener::port() const {
    std::lock_guard guard(lock_);
    return cancelled_ ? 0 : port_;
}

void TCPListener::report(State state, const std::string& error) {
    StateHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = stateHandler_;
    }
    if (handler) {
        handler(state, error);
    }
}

void TCPListener::start() {
    report(State::ready);
    asio::dispatch(strand_, [self = shared_from_this()] { self->acceptNext(); });
}

void TCPListener::cancel() {
    {
        std::lock_guard guard(lock_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
    }
    // The acceptor is only touched on its strand, where the accept runs; the
    // caller waits for the close so that a restart can bind the port at once.
    if (strand_.running_in_this_thread()) {
        closeAcceptor();
    } else {
        std::promise<void> closed;
        asio::post(strand_, [this, &closed] {
            closeAcceptor();
            closed.set_value();
        });
        closed.get_future().wait();
    }
    report(State::cancelled);
}

void TCPListener::closeAcceptor() {
    asio::error_code ignored;
    acceptor_.close(ignored);
}

void TCPListener::acceptNext() {
    acceptor_.async_accept(
        [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
            {
                std::lock_guard guard(self->lock_);
                if (self->cancelled_) {
                    return;
                }
            }
            if (!error) {
                // Request-reply protocols write small replies; without this a reply
                // can wait for the peer's delayed acknowledgement of the one before.
                asio::error_code ignored;
                socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                ConnectionHandler handler;
                {
                    std::lock_guard guard(self->lock_);
                    handler = self->connectionHandler_;
                }
                if (handler) {
                    handler(std::move(socket));
                }
                self->acceptNext();
            } else if (isTransientAcceptError(error)) {
                auto pause = std::make_shared<asio::steady_timer>(self->strand_, kTransientAcceptPause);
                pause->async_wait([self, pause](const asio::error_code&) { self->acceptNext(); });
            } else if (error != asio::error::operation_aborted) {
                self->report(State::failed, error.message());
            }
        });
}

} // namespace platform
