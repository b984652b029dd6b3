#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>

#include "Platform/ServerRuntime.hpp"
#include "Platform/SystemError.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

namespace zentoquarn {

// The lifecycle the loopback collectors (mail catcher, dump server) share:
// their threads, the listener, one session per accepted connection, the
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
        : runtime_(std::move(runtimeName), threadCount), failurePrefix_(std::move(failurePrefix)) {}

    ~QuarnLoopbackCollector() {
        if (auto listener = takeListener()) listener->close();
        runtime_.shutdown();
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
        std::shared_ptr<QuarnLoopbackAcceptor> listener;
        try {
            // Bound at once, so a taken port shows as a failed start.
            listener = std::make_shared<QuarnLoopbackAcceptor>(runtime_.makeStrand(),
                                                               asio::ip::address_v4::loopback(), port);
        } catch (const std::system_error& error) {
            Status failed;
            failed.isRunning = false;
            failed.listeningPort = port;
            failed.*Count = 0;
            failed.lastError = error.code().message();
            failed.lastErrorCode = platform::inSystemCategory(error.code());
            publish([&](Status& status) { status = failed; });
            return;
        }
        {
            std::lock_guard guard(listenerLock_);
            listener_ = listener;
        }
        const std::uint16_t actualPort = listener->port();
        publish([&](Status& status) {
            status.isRunning = true;
            status.lastError.reset();
            status.lastErrorCode.clear();
            status.listeningPort = actualPort;
        });
        // Each connection runs on a strand of its own, so sessions proceed in
        // parallel on whichever thread is free. One listener for all threads:
        // a mail session is a string of short exchanges over few connections,
        // and listeners of their own per thread (SO_REUSEPORT) left some
        // threads with several sessions while others idled (about a quarter
        // fewer messages a second with 16 sessions on 4 threads).
        auto onConnection = [this, serve = std::move(session)](asio::ip::tcp::socket socket,
                                                               const asio::ip::tcp::endpoint& peer) {
            auto strand = runtime_.makeStrand();
            asio::co_spawn(strand, serve(QuarnConnectionIO::accepted(std::move(socket), strand, peer)),
                           asio::detached);
        };
        // A listener that can no longer accept is left as it is: the host
        // decides whether to start again.
        auto onFailure = [this, port, actualPort](const std::string& error) {
            publish([&](Status& status) {
                status.isRunning = false;
                status.lastError = failurePrefix_ + " " + std::to_string(port) + ": " + error;
                status.lastErrorCode.clear();
                status.listeningPort = actualPort;
            });
        };
        listener->start(std::move(onConnection), std::move(onFailure));
    }

    // Connections already accepted go on; the port and the count are kept.
    void stop() {
        if (auto listener = takeListener()) listener->close();
        // Read and replaced in one step, so an item collected meanwhile is not
        // lost from the count.
        publish([](Status& status) {
            status.isRunning = false;
            status.lastError.reset();
            status.lastErrorCode.clear();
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
    std::shared_ptr<QuarnLoopbackAcceptor> takeListener() {
        std::lock_guard guard(listenerLock_);
        return std::exchange(listener_, nullptr);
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

    // Declared first: the listener needs its executor. Its threads are stopped
    // by the destructor before any member goes away.
    platform::ServerRuntime runtime_;
    const std::string failurePrefix_;

    mutable std::mutex stateLock_;
    Status status_;
    ItemCallback onItem_;
    StatusCallback onStatusChanged_;

    std::mutex listenerLock_;
    std::shared_ptr<QuarnLoopbackAcceptor> listener_;
};

} // namespace zentoquarn
