#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// A TCP listener on 127.0.0.1 that reports its state to one replaceable
// handler and hands every accepted connection to another, the way the
// platform listeners the servers were designed around behave.
//
// `openLoopback` binds and listens at once (so a taken port fails there, with
// the system's text); `start` reports `ready` on the caller's thread and then
// accepts on a strand of the given executor. A listener that cannot accept
// any more reports `failed` once and stops. `cancel` has released the port
// when it returns (so the port can be bound again at once) and then reports
// `cancelled` unless the handler was removed first. Handlers are called
// without any lock held.
class TCPListener : public std::enable_shared_from_this<TCPListener> {
    struct Token {};

public:
    enum class State { setup, waiting, ready, failed, cancelled };
    using StateHandler = std::function<void(State, const std::string& error)>;
    using ConnectionHandler = std::function<void(asio::ip::tcp::socket)>;

    // Port 0 asks the system for any free port. Address reuse is on, so a
    // restart on the port just released does not fail. Throws std::system_error.
    static std::shared_ptr<TCPListener> openLoopback(asio::any_io_executor executor, std::uint16_t port);

    using Strand = asio::strand<asio::any_io_executor>;

    TCPListener(Token, Strand strand, asio::ip::tcp::acceptor acceptor);
    TCPListener(const TCPListener&) = delete;
    TCPListener& operator=(const TCPListener&) = delete;

    // Either may be empty to remove the handler.
    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(ConnectionHandler handler);

    void start();
    void cancel();

    // The bound port; 0 once cancelled.
    std::uint16_t port() const;

private:
    void report(State state, const std::string& error = {});
    void acceptNext();

    void closeAcceptor();

    Strand strand_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;

    mutable std::mutex lock_;
    StateHandler stateHandler_;
    ConnectionHandler connectionHandler_;
    bool cancelled_ = false;
};

} // namespace platform
