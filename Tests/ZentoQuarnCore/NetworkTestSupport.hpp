#pragma once

#include "Platform/ServerRuntime.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace zentotest {

// Generous: the tests run in parallel on small, loaded machines.
inline constexpr auto kNetworkWait = std::chrono::seconds(30);

// Runs one coroutine on `runtime` and waits for its result (or exception).
template <typename T> T runOn(platform::ServerRuntime& runtime, asio::awaitable<T> work) {
    std::future<T> future = asio::co_spawn(runtime.executor(), std::move(work), asio::use_future);
    if (future.wait_for(kNetworkWait) != std::future_status::ready) {
        throw std::runtime_error("coroutine did not finish in time");
    }
    return future.get();
}

// Runs one coroutine on `queue` (the queue of the connections it uses) and
// waits for its result (or exception).
template <typename T> T runOn(const asio::any_io_executor& queue, asio::awaitable<T> work) {
    std::future<T> future = asio::co_spawn(queue, std::move(work), asio::use_future);
    if (future.wait_for(kNetworkWait) != std::future_status::ready) {
        throw std::runtime_error("coroutine did not finish in time");
    }
    return future.get();
}

} // namespace zentotest
