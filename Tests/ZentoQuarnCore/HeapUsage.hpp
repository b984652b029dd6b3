#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// From the address sanitizer's runtime (whose header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace zentotest {

// Bytes the process holds on its heap now (freed memory the allocator keeps
// for later does not count).
inline std::int64_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

// The highest live heap seen from construction until `stop`, sampled every
// millisecond: a lower bound of the true peak, so a check that it stays
// below a figure never fails wrongly.
class HeapPeak {
public:
    HeapPeak() : peak_(liveHeapBytes()), sampler_([this] { sample(); }) {}
    ~HeapPeak() { stop(); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    std::int64_t stop() {
        running_ = false;
        if (sampler_.joinable()) sampler_.join();
        return peak_;
    }

private:
    void sample() {
        while (running_) {
            const std::int64_t now = liveHeapBytes();
            if (now > peak_) peak_ = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> running_{true};
    std::atomic<std::int64_t> peak_;
    std::thread sampler_;
};

} // namespace zentotest
