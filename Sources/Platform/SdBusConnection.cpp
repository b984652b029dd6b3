/*
 * Serves an sd-bus connection from one thread. post queues a job under jobsMutex_ and writes to an
 * eventfd; run sleeps in poll on that descriptor and the bus's together, handling pending bus
 * traffic before it sleeps and queued jobs after it is woken.
 */
#include "Platform/SdBusConnection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

// Milliseconds until the bus's next deadline, for poll(); -1 for none.
int pollTimeout(sd_bus* bus) {
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicros =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (deadline <= nowMicros) {
        return 0;
    }
    // Rounded up, so 1500 microseconds left give 2 ms and poll does not return just short of the
    // deadline. The cap keeps the value within int; waking early is harmless, as run computes the
    // timeout again.
    return static_cast<int>(std::min<std::uint64_t>((deadline - nowMicros + 999) / 1000, 60000));
}

} // namespace

std::unique_ptr<SdBusConnection> SdBusConnection::openSession() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return nullptr;
    }
    return std::unique_ptr<SdBusConnection>(new SdBusConnection(bus));
}

SdBusConnection::~SdBusConnection() {
    if (thread_.joinable()) {
        // Set before the write, so the thread finds it true once that write wakes it.
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (slot_ != nullptr) {
        sd_bus_slot_unref(slot_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
    sd_bus_flush_close_unref(bus_);
}

bool SdBusConnection::startDispatching() {
    if (thread_.joinable()) {
        return true;
    }
    if (wakeFd_ < 0) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if (wakeFd_ < 0) {
        return false;
    }
    thread_ = std::thread([this] {
        run();
        // Declared before the lock and so destroyed after its release: the destructor of a dropped
        // job may take jobsMutex_ again, through post, without a deadlock.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(jobsMutex_);
        stopped_ = true;
        dropped.swap(jobs_);
    });
    return true;
}

bool SdBusConnection::post(std::function<void()> job) {
    if (!thread_.joinable()) {
        return false;
    }
    {
        std::lock_guard lock(jobsMutex_);
        // The thread stays joinable after run has returned, so this flag is what refuses a job
        // that would never be run.
        if (stopped_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    return true;
}

void SdBusConnection::run() {
    for (;;) {
        const int rc = sd_bus_process(bus_, nullptr);
        if (rc < 0) {
            return; // the bus went away: nothing more can arrive
        }
        // More messages may be waiting, so the bus is worked through until it returns 0, before
        // poll sleeps.
        if (rc > 0) {
            continue;
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                         {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, pollTimeout(bus_)) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // One read resets the counter, so several posts may share a single wake-up and the
            // loop below has to empty the queue.
            std::uint64_t count = 0;
            [[maybe_unused]] auto drained = ::read(wakeFd_, &count, sizeof count);
            if (stopping_) {
                return;
            }
            for (;;) {
                std::function<void()> job;
                {
                    std::lock_guard lock(jobsMutex_);
                    if (jobs_.empty()) {
                        break;
                    }
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                // Called without the lock, so a job may itself post another, which this same loop
                // then picks up.
                job();
            }
        }
    }
}

} // namespace platform
