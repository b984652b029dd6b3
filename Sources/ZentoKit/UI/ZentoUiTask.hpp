#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include "Platform/MainExecutor.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"

namespace zentokit {

// What an operation started for a view ended with: its value or its error.
template <typename T>
struct ZentoUiOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct ZentoUiOutcome<void> {
    std::exception_ptr error;
};

// Starts an asynchronous service operation for a view and delivers its end on
// the GUI thread. The view state the delivery writes is held by a shared
// pointer that the task keeps alive: such tasks are never cancelled, and may
// finish after their view has gone, so they never hold a raw `this`.
class ZentoUiTask {
public:
    ZentoUiTask() = delete;

    // An awaitable operation, run on the kit's main executor.
    template <typename State, typename T, typename Deliver>
    static void start(std::shared_ptr<State> state, asio::awaitable<T> operation, Deliver deliver) {
        auto finish = [state = std::move(state), deliver = std::move(deliver)](ZentoUiOutcome<T> outcome) mutable {
            ZentoQtMainThread::post([state, deliver, outcome = std::move(outcome)]() mutable {
                deliver(*state, std::move(outcome));
            });
        };
        if constexpr (std::is_void_v<T>) {
            asio::co_spawn(platform::MainExecutor::shared().executor(), std::move(operation),
                           [finish = std::move(finish)](std::exception_ptr error) mutable {
                               finish(ZentoUiOutcome<void>{error});
                           });
        } else {
            asio::co_spawn(platform::MainExecutor::shared().executor(), std::move(operation),
                           [finish = std::move(finish)](std::exception_ptr error, T value) mutable {
                               ZentoUiOutcome<T> outcome;
                               if (error) {
                                   outcome.error = error;
                               } else {
                                   outcome.value = std::move(value);
                               }
                               finish(std::move(outcome));
                           });
        }
    }

    // A completion callback for a service that reports through one: calling
    // it (from any thread) delivers its arguments to `deliver(state, args...)`
    // on the GUI thread.
    template <typename... Args, typename State, typename Deliver>
    static auto callback(std::shared_ptr<State> state, Deliver deliver) {
        return [state = std::move(state), deliver = std::move(deliver)](Args... args) {
            ZentoQtMainThread::post([state, deliver, captured = std::make_tuple(std::move(args)...)]() mutable {
                std::apply([&](auto&... values) { deliver(*state, std::move(values)...); }, captured);
            });
        };
    }
};

} // namespace zentokit
