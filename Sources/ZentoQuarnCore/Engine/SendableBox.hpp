#pragma once

#include <mutex>
#include <utility>

namespace zentoquarn {

// One mutable value shared between threads; every read and write happens
// under the box's own lock.
template <typename Value> class SendableBox {
public:
    explicit SendableBox(Value initial = Value{}) : value_(std::move(initial)) {}

    SendableBox(const SendableBox&) = delete;
    SendableBox& operator=(const SendableBox&) = delete;

    Value get() const {
        std::lock_guard lock(lock_);
        return value_;
    }

    void set(Value value) {
        std::lock_guard lock(lock_);
        value_ = std::move(value);
    }

    // Changes the value in place; `change` runs under the lock, so it must not
    // block or call back into code that takes the box again.
    template <typename Change> void modify(Change&& change) {
        std::lock_guard lock(lock_);
        std::forward<Change>(change)(value_);
    }

private:
    mutable std::mutex lock_;
    Value value_;
};

} // namespace zentoquarn
