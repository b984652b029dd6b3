#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/SharedSocket.hpp"
#include "Platform/SocketAccept.hpp"
#include "Platform/SocketErrors.hpp"
#include "Platform/SocketReceive.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>

namespace zentoquarn {

namespace {

constexpr auto kResourceRetryDelay = std::chrono::milliseconds(50);

} // namespace

struct QuarnLoopbackAcceptor::Loop {
    explicit Loop(const asio::any_io_executor& executor) : queue(executor), acceptor(executor), retry(executor) {}

    asio::any_io_executor queue;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
    bool closed = false; // on the queue
    std::atomic<std::uint64_t> foundNothing{0};
    ConnectionHandler onConnection;
    FailureHandler onFailure;
    ContextChooser chooseContext;
};

namespace {

// Opens and binds without listening; throws std::system_error.
void bindLoopback(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint) {
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    // An IPv6 listener takes no IPv4 connections, so it never claims the port
    // of a listener on 127.0.0.1.
    if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true));
    // The servers answer in small replies, some in several writes (a relayed
    // reply chunk by chunk, a file after its head); with Nagle's algorithm a
    // write can wait for the peer's delayed acknowledgement of the one
    // before. Set on the listener, the option passes to every connection it
    // accepts, without a call per connection.
    acceptor.set_option(asio::ip::tcp::no_delay(true));
    // Each receive then tells whether the connection holds more, so that a
    // keep-alive connection waits for its next request without an empty read.
    platform::askForReceiveQueueHints(acceptor);
    acceptor.bind(endpoint);
}

} // namespace

QuarnLoopbackAcceptor::QuarnLoopbackAcceptor(asio::any_io_executor queue, asio::ip::address address,
                                             std::uint16_t port)
    : loop_(std::make_shared<Loop>(queue)) {
    asio::ip::tcp::acceptor& acceptor = loop_->acceptor;
    bindLoopback(acceptor, asio::ip::tcp::endpoint(address, port));
    acceptor.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor.local_endpoint().port();
}

QuarnLoopbackAcceptor::QuarnLoopbackAcceptor(asio::any_io_executor queue, QuarnLoopbackAcceptor& listening)
    : loop_(std::make_shared<Loop>(queue)), port_(listening.port_) {
    if (const std::error_code error = platform::shareSocket(listening.loop_->acceptor, loop_->acceptor)) {
        throw std::system_error(error);
    }
}

QuarnLoopbackAcceptor::Group QuarnLoopbackAcceptor::bindPerQueue(const std::vector<asio::any_io_executor>& queues,
                                                                 asio::ip::address address, std::uint16_t port) {
    Group group;
    for (const auto& queue : queues) {
        group.push_back(group.empty() ? std::make_shared<QuarnLoopbackAcceptor>(queue, address, port)
                                      : std::shared_ptr<QuarnLoopbackAcceptor>(
                                            new QuarnLoopbackAcceptor(queue, *group.front())));
    }
    return group;
}

// One closed already is not waited for again: its last owner may let it go on
// a thread of the queue's own context while that context is stopping.
QuarnLoopbackAcceptor::~QuarnLoopbackAcceptor() {
    if (!closed_) close();
}

void QuarnLoopbackAcceptor::start(ConnectionHandler onConnection, FailureHandler onFailure,
                                  ContextChooser chooseContext) {
    loop_->onConnection = std::move(onConnection);
    loop_->onFailure = std::move(onFailure);
    loop_->chooseContext = std::move(chooseContext);
    asio::co_spawn(loop_->queue, acceptLoop(loop_), asio::detached);
}

void QuarnLoopbackAcceptor::close() {
    closed_ = true;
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

std::uint64_t QuarnLoopbackAcceptor::acceptsThatFoundNothing() const {
    return loop_->foundNothing.load(std::memory_order_relaxed);
}

asio::awaitable<void> QuarnLoopbackAcceptor::acceptLoop(std::shared_ptr<Loop> loop) {
    bool waking = false;
    while (!loop->closed) {
        if (!waking) {
            if (const std::error_code error = platform::wakeOneWaiterPerConnection(loop->acceptor)) {
                fail(*loop, error);
                co_return;
            }
            waking = true;
        }
        const asio::any_io_executor owner =
            loop->chooseContext ? asio::any_io_executor(loop->chooseContext().get_executor()) : loop->queue;
        // The accept reports the peer's address itself: no later call asks for it.
        asio::ip::tcp::socket socket(owner);
        asio::ip::tcp::endpoint peer;
        auto [error] = co_await platform::asyncAccept(loop->acceptor, socket, peer, &loop->foundNothing,
                                                      platform::kAsTuple);
        if (loop->closed) co_return;
        if (!error) {
            if (loop->onConnection) loop->onConnection(std::move(socket), peer);
            continue;
        }
        // The connection was gone, or refused, before it was taken; the
        // listener is fine.
        if (error == std::errc::connection_aborted || error == std::errc::interrupted) continue;
        if (!platform::isBrokenListener(error)) {
            // A shortage of descriptors or memory, or a failure this loop
            // cannot place, may leave the connection waiting: retrying at
            // once would only spin, and it would be reported to this queue
            // again at every wait. Leave the queue for a moment and keep
            // listening; only a broken listener ends the loop.
            platform::stopWaking(loop->acceptor);
            waking = false;
            loop->retry.expires_after(kResourceRetryDelay);
            co_await loop->retry.async_wait(platform::kAsTuple);
            continue;
        }
        fail(*loop, error);
        co_return;
    }
}

void QuarnLoopbackAcceptor::fail(Loop& loop, const std::error_code& error) {
    asio::error_code ignored;
    loop.acceptor.close(ignored);
    loop.closed = true;
    if (const auto onFailure = std::move(loop.onFailure)) onFailure(error.message());
}

} // namespace zentoquarn
