#pragma once

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The threads that drive one server's sockets and timers: an io_context with
// its own named threads, kept alive by a work guard until shutdown. Each
// server owns one, so no server shares a thread with another.
class ServerRuntime {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    // `name` labels the threads for diagnostics (its last 15 characters are shown).
    ServerRuntime(std::string name, unsigned threadCount);
    ~ServerRuntime();

    ServerRuntime(const ServerRuntime&) = delete;
    ServerRuntime& operator=(const ServerRuntime&) = delete;

    asio::io_context& context() { return context_; }
    asio::io_context::executor_type executor() { return context_.get_executor(); }
    Strand makeStrand() { return asio::make_strand(context_); }
    const std::string& name() const { return name_; }

    // True on one of this runtime's own threads.
    bool isRuntimeThread() const;

    // Stops the threads and waits for them; handlers still queued are dropped.
    // Idempotent. Must not be called from one of the runtime's own threads.
    void shutdown();

private:
    std::string name_;
    asio::io_context context_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;
};

} // namespace platform
