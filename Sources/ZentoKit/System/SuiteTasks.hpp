#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "Platform/MainExecutor.hpp"
#include "Platform/PostFromThread.hpp"

namespace zentokit::suite {

// Runs `work` (which may block) on a thread of its own and resumes the awaiting
// coroutine on its own executor with the value or the exception. The awaiting
// executor is kept busy meanwhile, so an io_context does not run out of work.
template <typename Work> auto onWorkerThread(Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
    using Value = std::invoke_result_t<Work&>;
    auto initiation = [](auto handler, Work job) {
        auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        std::thread([handler = std::move(handler), job = std::move(job), executor]() mutable {
            std::exception_ptr error;
            std::optional<Value> value;
            try {
                value.emplace(job());
            } catch (...) {
                error = std::current_exception();
            }
            platform::postFromThread(std::move(executor), [handler = std::move(handler), error,
                                                           value = std::move(value)]() mutable {
                std::move(handler)(error, value ? std::move(*value) : Value{});
            });
        }).detach();
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Value)>(
        initiation, asio::use_awaitable, std::move(work));
}

// Runs `job` on the main executor and resumes the awaiting coroutine on its
// own executor with the result.
template <typename Job> auto onMainExecutor(Job job) -> asio::awaitable<std::invoke_result_t<Job&>> {
    using Value = std::invoke_result_t<Job&>;
    auto body = [job = std::move(job)]() mutable -> asio::awaitable<Value> { co_return job(); };
    co_return co_await asio::co_spawn(platform::MainExecutor::shared().executor(), std::move(body), asio::use_awaitable);
}

} // namespace zentokit::suite
