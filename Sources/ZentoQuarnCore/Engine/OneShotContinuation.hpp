#pragma once

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

namespace zentoquarn {

// Lets exactly one of several racing callbacks (an operation's completion, a
// time-out timer, a cancellation) resume one suspended caller. The first
// resume wins; every later one finds nothing and does nothing. The caller is
// resumed outside the lock.
template <typename T = void> class OneShotContinuation {
public:
    // `void` results travel as an empty value.
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Resumer = std::function<void(std::exception_ptr, Value)>;

    // The object is made holding the caller's continuation, before anything
    // that may resume it is installed.
    explicit OneShotContinuation(Resumer resumer) : resumer_(std::move(resumer)) {}

    OneShotContinuation(const OneShotContinuation&) = delete;
    OneShotContinuation& operator=(const OneShotContinuation&) = delete;

    void resumeReturning(Value value = Value{}) {
        if (Resumer resumer = take()) {
            resumer(nullptr, std::move(value));
        }
    }

    void resumeThrowing(std::exception_ptr error) {
        if (Resumer resumer = take()) {
            resumer(std::move(error), Value{});
        }
    }

    template <typename Error> void resumeThrowing(Error error) {
        resumeThrowing(std::make_exception_ptr(std::move(error)));
    }

    bool isPending() const {
        std::lock_guard lock(lock_);
        return static_cast<bool>(resumer_);
    }

private:
    Resumer take() {
        std::lock_guard lock(lock_);
        return std::exchange(resumer_, nullptr);
    }

    mutable std::mutex lock_;
    Resumer resumer_;
};

// Suspends the calling coroutine, runs `install` on `executor` with a fresh
// one-shot object and returns (or throws) whatever first resumes that object.
// The caller always continues on its own executor, never inside a resumer.
template <typename T, typename Executor, typename Install>
asio::awaitable<T> awaitOneShot(Executor executor, Install install) {
    using Value = typename OneShotContinuation<T>::Value;
    auto initiate = [executor, install = std::move(install)](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto once = std::make_shared<OneShotContinuation<T>>([shared](std::exception_ptr error, Value value) {
            auto target = asio::get_associated_executor(*shared);
            asio::post(target, [shared, error, value = std::move(value)]() mutable {
                std::move (*shared)(error, std::move(value));
            });
        });
        asio::dispatch(executor, [install = std::move(install), once]() mutable { install(once); });
    };
    if constexpr (std::is_void_v<T>) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Value)>(
            std::move(initiate), asio::use_awaitable);
    } else {
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Value)>(
            std::move(initiate), asio::use_awaitable);
    }
}

} // namespace zentoquarn
