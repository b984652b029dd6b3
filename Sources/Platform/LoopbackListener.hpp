#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// A TCP listener on one loopback address (127.0.0.1 or ::1) that behaves like
// the platform listeners the servers were designed around: it reports its
// state to one replaceable handler and hands each accepted connection to
// another.
//
// Creating it binds nothing. Then either:
// - `start` alone binds on the listener's queue and reports `setup`, then
//   `ready` or `failed` (a taken port is a failure event, with the system's
//   text); or
// - `open` binds and listens at once, so a taken port throws there, and
//   `start` reports `ready` before it returns.
// Only SO_REUSEADDR is set, never SO_REUSEPORT, so two listeners never share
// a port. A listener that can no longer accept reports `failed` once and
// closes.
//
// `cancel` may be called from any thread and has released the port when it
// returns, so the port can be bound again at once; it reports `cancelled`
// once, on the queue. Handlers may be replaced or cleared from any thread and
// are called without any lock held; clearing both before `cancel` means
// nothing is reported or handed over afterwards.
class LoopbackListener : public std::enable_shared_from_this<LoopbackListener> {
    struct Token {};

public:
    enum class State { setup, waiting, ready, failed, cancelled };
    using StateHandler = std::function<void(State, const std::string& error)>;
    using ConnectionHandler = std::function<void(asio::ip::tcp::socket)>;
    // Picks the context each accepted socket will belong to.
    using ContextChooser = std::function<asio::io_context&()>;

    // `queue` runs the handlers (normally a strand). Accepted sockets belong
    // to the context `chooseContext` names for each, or to `queue` without a
    // chooser. Port 0 asks the system for a free port.
    static std::shared_ptr<LoopbackListener> make(asio::any_io_executor queue, asio::ip::address address,
                                                  std::uint16_t port, ContextChooser chooseContext = {});

    LoopbackListener(Token, asio::any_io_executor queue, asio::ip::address address, std::uint16_t port,
                     ContextChooser chooseContext);
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(ConnectionHandler handler);

    // Binds and listens now, before `start`. Throws std::system_error.
    void open();
    void start();
    void cancel();

    // The bound port; absent until bound and once cancelled.
    std::optional<std::uint16_t> boundPort() const;

private:
    asio::error_code bindLocked();
    void bindAndListen();
    void acceptNext();
    void accepted(const asio::error_code& error, asio::ip::tcp::socket socket);
    void report(State state, const std::string& error = {});

    const asio::any_io_executor queue_;
    const ContextChooser chooseContext_;
    const asio::ip::tcp::endpoint endpoint_;

    // Guards everything below. The acceptor and the timer are touched only
    // under it, so `cancel` can close them from any thread without waiting
    // for the queue.
    mutable std::mutex lock_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retryTimer_;
    std::uint16_t boundPort_ = 0;
    bool started_ = false;
    bool cancelled_ = false;
    StateHandler stateHandler_;
    ConnectionHandler connectionHandler_;
};

} // namespace platform
