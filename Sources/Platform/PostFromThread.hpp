#pragma once

#include <asio/post.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace platform {

// Posts `function` to `executor` from a thread that the executor's context
// does not run, and lets it run only once this thread holds no copy of the
// executor any more. Once the function has run, its side may destroy the
// executor's context; a strand or work-tracking copy dropped by this thread
// after that would touch freed memory.
template <typename Executor, typename Function> void postFromThread(Executor executor, Function function) {
    auto released = std::make_shared<std::atomic<bool>>(false);
    {
        Executor target = std::move(executor);
        asio::post(target, [function = std::move(function), released]() mutable {
            while (!released->load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            std::move(function)();
        });
    }
    released->store(true, std::memory_order_release);
}

} // namespace platform
