#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace zentokit {

// Ends a subscription when it goes away (or on `cancel`). Empty subscriptions
// are allowed and do nothing.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) {
            cancel();
        }
    }

private:
    std::function<void()> cancel_;
};

namespace detail {

// The subscribers of one signal. Delivery works on a copy of the list, so a
// subscriber may subscribe or cancel (itself or others) while being told.
template <typename... Args> class SubscriberList {
public:
    using Handler = std::function<void(const Args&...)>;

    Subscription add(Handler handler) {
        const std::uint64_t id = state_->nextID++;
        state_->handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) {
                state->handlers.erase(id);
            }
        });
    }

    void send(const Args&... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> snapshot(state_->handlers.begin(),
                                                                                 state_->handlers.end());
        for (const auto& [id, handler] : snapshot) {
            // One cancelled by an earlier subscriber during this delivery is not told.
            if (state_->handlers.count(id) != 0) {
                (*handler)(args...);
            }
        }
    }

private:
    struct State {
        std::uint64_t nextID = 0;
        std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace detail

// The "about to change" signal of an observable object: every published
// property of the object sends it before each assignment.
class ObjectWillChange {
public:
    Subscription subscribe(std::function<void()> handler) { return subscribers_.add(std::move(handler)); }
    void send() const { subscribers_.send(); }

private:
    detail::SubscriberList<> subscribers_;
};

// A property whose every assignment is announced, equal values included: the
// owner's `ObjectWillChange` is sent first, then the value stream gets the new
// value, and only then is the value stored (a subscriber still reads the old
// one). Not thread-safe: a property lives on its owner's executor.
template <typename T> class Published {
public:
    explicit Published(T initial = T{}, ObjectWillChange* owner = nullptr)
        : value_(std::move(initial)), owner_(owner) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value) {
        if (owner_ != nullptr) {
            owner_->send();
        }
        values_.send(value);
        value_ = std::move(value);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // The stream of values: the current value at once, then every value
    // assigned, before it is stored.
    Subscription subscribe(std::function<void(const T&)> handler) {
        handler(value_);
        return values_.add(std::move(handler));
    }

private:
    T value_;
    ObjectWillChange* owner_;
    detail::SubscriberList<T> values_;
};

} // namespace zentokit
