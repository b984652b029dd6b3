#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zentotest {

// Collects what a server hands to a callback on its own threads.
template <typename T> class Collected {
public:
    void add(const T& value) {
        std::lock_guard guard(lock_);
        values_.push_back(value);
        changed_.notify_all();
    }
    // Waits until at least `count` values arrived; returns them all.
    std::vector<T> waitFor(std::size_t count, std::chrono::seconds wait = std::chrono::seconds(30)) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, wait, [&] { return values_.size() >= count; });
        return values_;
    }
    std::vector<T> snapshot() {
        std::lock_guard guard(lock_);
        return values_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

} // namespace zentotest
