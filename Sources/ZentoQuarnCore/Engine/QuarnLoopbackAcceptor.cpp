#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <future>
#include <system_error>

namespace zentoquarn {

namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kResourceRetryDelay = std::chrono::milliseconds(50);

// Accept failures that pass once descriptors or memory are freed again.
bool isResourceShortage(const asio::error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::no_memory ||
           error == asio::error::no_buffer_space || error == asio::error::try_again;
}

} // namespace

struct QuarnLoopbackAcceptor::Loop {
    explicit Loop(const asio::any_io_executor& executor) : queue(executor), acceptor(executor), retry(executor) {}

    asio::any_io_executor queue;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
    bool closed = false; // on the queue
    ConnectionHandler onConnection;
    FailureHandler onFailure;
    ContextChooser chooseContext;
};

QuarnLoopbackAcceptor::QuarnLoopbackAcceptor(asio::any_io_executor queue, asio::ip::address address,
                                             std::uint16_t port)
    : loop_(std::make_shared<Loop>(queue)) {
    const asio::ip::tcp::endpoint endpoint(address, port);
    asio::ip::tcp::acceptor& acceptor = loop_->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    // An IPv6 listener takes no IPv4 connections, so it never claims the port
    // of a listener on 127.0.0.1.
    if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor.local_endpoint().port();
}

QuarnLoopbackAcceptor::~QuarnLoopbackAcceptor() { close(); }

void QuarnLoopbackAcceptor::start(ConnectionHandler onConnection, FailureHandler onFailure,
                                  ContextChooser chooseContext) {
    loop_->onConnection = std::move(onConnection);
    loop_->onFailure = std::move(onFailure);
    loop_->chooseContext = std::move(chooseContext);
    asio::co_spawn(loop_->queue, acceptLoop(loop_), asio::detached);
}

void QuarnLoopbackAcceptor::close() {
    // The acceptor belongs to the queue: closed there, and waited for, so the
    // port is free again when this returns.
    auto closeOnQueue = [loop = loop_] {
        loop->closed = true;
        loop->onConnection = nullptr;
        loop->onFailure = nullptr;
        asio::error_code ignored;
        loop->retry.cancel();
        loop->acceptor.close(ignored);
    };
    std::promise<void> done;
    asio::dispatch(loop_->queue, [&] {
        closeOnQueue();
        done.set_value();
    });
    done.get_future().wait();
}

asio::awaitable<void> QuarnLoopbackAcceptor::acceptLoop(std::shared_ptr<Loop> loop) {
    while (!loop->closed) {
        const asio::any_io_executor owner =
            loop->chooseContext ? asio::any_io_executor(loop->chooseContext().get_executor()) : loop->queue;
        auto [error, socket] = co_await loop->acceptor.async_accept(owner, kAsTuple);
        if (loop->closed) co_return; // the socket, if any, closes here
        if (!error) {
            // The servers answer in small replies; without this a reply can
            // wait for the peer's delayed acknowledgement of the one before.
            asio::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            if (loop->onConnection) loop->onConnection(std::move(socket));
            continue;
        }
        // The peer left before its connection was taken; the listener is fine.
        if (error == asio::error::connection_aborted || error == asio::error::interrupted) continue;
        if (isResourceShortage(error)) {
            // Retrying at once would only spin: wait a moment and keep listening.
            loop->retry.expires_after(kResourceRetryDelay);
            co_await loop->retry.async_wait(kAsTuple);
            continue;
        }
        asio::error_code ignored;
        loop->acceptor.close(ignored);
        loop->closed = true;
        if (const auto onFailure = std::move(loop->onFailure)) onFailure(error.message());
        co_return;
    }
}

} // namespace zentoquarn
