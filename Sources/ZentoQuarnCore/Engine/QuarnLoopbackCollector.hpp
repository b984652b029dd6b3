#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>

#include "Platform/ServerRuntime.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

namespace zentoquarn {

// The lifecycle the loopback collectors (mail catcher, dump server) share:
// their worker threads, each with a listener of its own on the port and
// serving what it accepts itself, one session per accepted connection, the
// status record with its count of collected items, and the host's two
// callbacks.
//
// `Status` has the fields isRunning, listeningPort, lastError and the count
// named by `Count`. The state lock and the listener lock are never held
// together, and callbacks are called only after the state lock is released.
template <typename Status, typename Item, std::int64_t Status::*Count> class QuarnLoopbackCollector {
public:
    using ItemCallback = std::function<void(const Item&)>;
    using StatusCallback = std::function<void(const Status&)>;
    // Serves one accepted (not yet started) connection to its end.
    using Session = std::function<asio::awaitable<void>(std::shared_ptr<QuarnConnectionIO>)>;

    // `failurePrefix` names the listener in a failure text ("SMTP Port").
    QuarnLoopbackCollector(std::string runtimeName, unsigned threadCount, std::string failurePrefix)
        : failurePrefix_(std::move(failurePrefix)) {
        for (unsigned i = 0; i < std::max(threadCount, 1u); ++i) {
            workers_.push_back(std::make_unique<platform::ServerRuntime>(runtimeName, 1));
        }
    }

    ~QuarnLoopbackCollector() {
        for (const auto& listener : takeListeners()) listener->close();
        for (const auto& worker : workers_) worker->shutdown();
    }

    QuarnLoopbackCollector(const QuarnLoopbackCollector&) = delete;
    QuarnLoopbackCollector& operator=(const QuarnLoopbackCollector&) = delete;

    void setCallbacks(ItemCallback onItem, StatusCallback onStatusChanged) {
        std::lock_guard guard(stateLock_);
        onItem_ = std::move(onItem);
        onStatusChanged_ = std::move(onStatusChanged);
    }

    Status currentStatus() const {
        std::lock_guard guard(stateLock_);
        return status_;
    }

    void start(std::uint16_t port, Session session) {
        stop();
        QuarnLoopbackAcceptor::Group listeners;
        try {
            // Bound at once, so a taken port shows as a failed start.
            std::vector<asio::any_io_executor> queues;
            for (const auto& worker : workers_) queues.emplace_back(worker->executor());
            listeners = QuarnLoopbackAcceptor::bindPerQueue(queues, asio::ip::address_v4::loopback(), port);
        } catch (const std::system_error& error) {
            Status failed;
            failed.isRunning = false;
            failed.listeningPort = port;
            failed.*Count = 0;
            failed.lastError = error.code().message();
            publish([&](Status& status) { status = failed; });
            return;
        }
        {
            std::lock_guard guard(listenerLock_);
            listeners_ = listeners;
        }
        const std::uint16_t actualPort = listeners.front()->port();
        publish([&](Status& status) {
            status.isRunning = true;
            status.lastError.reset();
            status.listeningPort = actualPort;
        });
        // Each connection runs on the worker that accepted it, whose one
        // thread runs one handler at a time; the workers proceed in parallel.
        auto onConnection = [serve = std::move(session)](asio::ip::tcp::socket socket,
                                                         const asio::ip::tcp::endpoint& peer) {
            const auto executor = socket.get_executor();
            asio::co_spawn(executor, serve(QuarnConnectionIO::accepted(std::move(socket), executor, peer)),
                           asio::detached);
        };
        // A listener that can no longer accept is left as it is: the host
        // decides whether to start again.
        auto onFailure = [this, port, actualPort](const std::string& error) {
            publish([&](Status& status) {
                status.isRunning = false;
                status.lastError = failurePrefix_ + " " + std::to_string(port) + ": " + error;
                status.listeningPort = actualPort;
            });
        };
        for (const auto& listener : listeners) listener->start(onConnection, onFailure);
    }

    // Connections already accepted go on; the port and the count are kept.
    void stop() {
        for (const auto& listener : takeListeners()) listener->close();
        // Read and replaced in one step, so an item collected meanwhile is not
        // lost from the count.
        publish([](Status& status) {
            status.isRunning = false;
            status.lastError.reset();
        });
    }

    // Counts one item and hands it to the host, then reports the new count.
    void deliver(const Item& item) {
        Status status;
        ItemCallback onItem;
        StatusCallback onStatusChanged;
        {
            std::lock_guard guard(stateLock_);
            ++(status_.*Count);
            status = status_;
            onItem = onItem_;
            onStatusChanged = onStatusChanged_;
        }
        if (onItem) {
            onItem(item);
        }
        if (onStatusChanged) {
            onStatusChanged(status);
        }
    }

private:
    QuarnLoopbackAcceptor::Group takeListeners() {
        std::lock_guard guard(listenerLock_);
        return std::exchange(listeners_, {});
    }

    template <typename Change> void publish(Change change) {
        Status status;
        StatusCallback onStatusChanged;
        {
            std::lock_guard guard(stateLock_);
            change(status_);
            status = status_;
            onStatusChanged = onStatusChanged_;
        }
        if (onStatusChanged) {
            onStatusChanged(status);
        }
    }

    // Declared first: the listeners need their executors. Their threads are
    // stopped by the destructor before any member goes away.
    std::vector<std::unique_ptr<platform::ServerRuntime>> workers_;
    const std::string failurePrefix_;

    mutable std::mutex stateLock_;
    Status status_;
    ItemCallback onItem_;
    StatusCallback onStatusChanged_;

    std::mutex listenerLock_;
    QuarnLoopbackAcceptor::Group listeners_;
};

} // namespace zentoquarn
