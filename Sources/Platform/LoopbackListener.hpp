#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// A TCP listener on one loopback address that behaves like the platform
// listeners the servers were designed around: creating it binds nothing;
// `start` binds on the listener's queue and reports `ready` or `failed` (a
// taken port is a failure event, with the system's text) to its state
// handler, then hands each accepted connection to its connection handler.
// Only SO_REUSEADDR is set, never SO_REUSEPORT, so two listeners never share
// a port.
//
// Handlers may be replaced or cleared from any thread; they are called on the
// queue without any lock held. Clearing both before `cancel` means nothing is
// reported or handed over afterwards.
class LoopbackListener : public std::enable_shared_from_this<LoopbackListener> {
    struct Token {};

public:
    enum class State { setup, waiting, ready, failed, cancelled };
    using StateHandler = std::function<void(State, const std::string& error)>;
    using ConnectionHandler = std::function<void(asio::ip::tcp::socket)>;
    // Picks the context each accepted socket will belong to.
    using ContextChooser = std::function<asio::io_context&()>;

    // `queue` runs the handlers (normally a strand); accepted sockets belong
    // to the context `chooseContext` names for each. Port 0 asks the system
    // for a free port.
    static std::shared_ptr<LoopbackListener> make(asio::any_io_executor queue, ContextChooser chooseContext,
                                                  asio::ip::address address, std::uint16_t port);

    LoopbackListener(Token, asio::any_io_executor queue, ContextChooser chooseContext, asio::ip::address address,
                     std::uint16_t port);
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(ConnectionHandler handler);

    void start();
    void cancel();

    // The bound port; absent until bound.
    std::optional<std::uint16_t> boundPort() const;

private:
    void bindAndListen();
    void acceptNext();
    void report(State state, const std::string& error = {});

    asio::any_io_executor queue_;
    ContextChooser chooseContext_;
    asio::ip::tcp::endpoint endpoint_;
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<std::uint16_t> boundPort_{0};

    mutable std::mutex lock_;
    StateHandler stateHandler_;
    ConnectionHandler connectionHandler_;
    bool cancelled_ = false;
};

} // namespace platform
