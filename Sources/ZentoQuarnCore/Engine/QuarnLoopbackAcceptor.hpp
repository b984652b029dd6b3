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
// SO_REUSEADDR only (so two listeners never share a port) unless it is one of
// a group made by `bindPerQueue`; a taken port throws std::system_error there.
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

    // One listener for each queue, all on the same port (SO_REUSEPORT: the
    // kernel spreads new connections over them), each accepting on its own
    // queue, so a worker thread serves what it accepted itself. A fixed port
    // is taken only after a socket without the option could bind it, that is
    // while nothing else held it; a program that joins the port afterwards
    // (SO_REUSEPORT, same user) is never handed a connection. One queue gets
    // an ordinary listener. Throws std::system_error.
    static Group bindPerQueue(const std::vector<asio::any_io_executor>& queues, asio::ip::address address,
                              std::uint16_t port);

    std::uint16_t port() const { return port_; }

    // Starts the accept loop: each accepted socket (on the context
    // `chooseContext` names, else on `queue`) goes to `onConnection`. A
    // listener that can no longer accept calls `onFailure` once and closes;
    // a shortage of descriptors or memory only pauses it.
    void start(ConnectionHandler onConnection, FailureHandler onFailure, ContextChooser chooseContext = {});

    // Ends the loop without calling any handler again; the port is free when
    // it returns. Never called from a handler.
    void close();

private:
    QuarnLoopbackAcceptor(asio::any_io_executor queue, asio::ip::address address, std::uint16_t port,
                          bool sharesPort);

    struct Loop;
    static asio::awaitable<void> acceptLoop(std::shared_ptr<Loop> loop);

    std::shared_ptr<Loop> loop_;
    std::uint16_t port_ = 0;
};

} // namespace zentoquarn
