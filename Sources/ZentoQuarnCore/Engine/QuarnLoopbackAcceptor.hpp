#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentoquarn {

// One listening socket on a loopback address (127.0.0.1 or ::1) and its
// coroutine accept loop. Constructing it binds and listens at once, with
// SO_REUSEADDR only, so no other socket shares the port; a taken port throws
// std::system_error there.
class QuarnLoopbackAcceptor {
public:
    // An accepted socket and the peer's address, as the accept itself gave it.
    using ConnectionHandler = std::function<void(asio::ip::tcp::socket, const asio::ip::tcp::endpoint& peer)>;
    using FailureHandler = std::function<void(const std::string& error)>;
    // Picks the context each accepted socket will belong to.
    using ContextChooser = std::function<asio::io_context&()>;
    using Group = std::vector<std::shared_ptr<QuarnLoopbackAcceptor>>;

    // The loop and the handlers run on `queue` (normally a strand).
    QuarnLoopbackAcceptor(asio::any_io_executor queue, asio::ip::address address, std::uint16_t port);
    ~QuarnLoopbackAcceptor();
    QuarnLoopbackAcceptor(const QuarnLoopbackAcceptor&) = delete;
    QuarnLoopbackAcceptor& operator=(const QuarnLoopbackAcceptor&) = delete;

    // One listening socket for all the queues, each accepting from it on its
    // own queue through a descriptor of its own, so a worker thread serves
    // what it accepted itself. New connections wait in the one queue of the
    // socket, and whichever worker is free takes the next: a busy worker
    // holds up no connection (listeners of their own per worker, which the
    // kernel fills by a hash of the connection, left one worker with a queue
    // while the other idled: a fifth fewer new TLS connections a second with
    // two workers). A new connection wakes one queue that waits, not every
    // queue: with every worker woken for each connection, all but one found
    // it taken, a cost paid on every closing request. No other program can
    // join the port. Throws std::system_error.
    static Group bindPerQueue(const std::vector<asio::any_io_executor>& queues, asio::ip::address address,
                              std::uint16_t port);

    std::uint16_t port() const { return port_; }

    // Starts the accept loop: each accepted socket (on the context
    // `chooseContext` names, else on `queue`) goes to `onConnection`. A
    // listener that can no longer accept (the socket itself is broken) calls
    // `onFailure` once and closes; an error of one connection (gone, refused
    // or failed before it was taken) is passed over, and a shortage of
    // descriptors or memory, or any other failure, only pauses it.
    void start(ConnectionHandler onConnection, FailureHandler onFailure, ContextChooser chooseContext = {});

    // Ends the loop without calling any handler again; the port is free when
    // it returns (for a group, once every listener of it is closed). Never
    // called from a handler. Destroying a listener closes it unless it was
    // closed already.
    void close();

    // How many accepts found no connection waiting: a queue that woke for a
    // connection another queue took, or a report that came too late.
    std::uint64_t acceptsThatFoundNothing() const;

private:
    // Accepts on `queue` from the socket `listening` listens on.
    QuarnLoopbackAcceptor(asio::any_io_executor queue, QuarnLoopbackAcceptor& listening);

    struct Loop;
    static asio::awaitable<void> acceptLoop(std::shared_ptr<Loop> loop);
    // Closes a listener that can no longer accept and tells its owner once.
    static void fail(Loop& loop, const std::error_code& error);

    std::shared_ptr<Loop> loop_;
    std::uint16_t port_ = 0;
    bool closed_ = false; // by its owner, who calls close()
};

} // namespace zentoquarn
