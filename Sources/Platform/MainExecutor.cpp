#include "Platform/MainExecutor.hpp"

namespace platform {

namespace {

// How often `runUntil` looks at its predicate while no job arrives: the
// predicate may watch state that other threads change without posting.
constexpr std::chrono::milliseconds predicateRecheckInterval{5};

} // namespace

MainExecutor::~MainExecutor()
{
    // Services (timers, sockets bound to this executor) are shut down first so
    // none of them queues a job into a queue that is going away.
    shutdown();
    destroy();
}

MainExecutor& MainExecutor::shared()
{
    // Never destroyed: jobs and timers may still refer to it while the process
    // exits.
    static MainExecutor* instance = new MainExecutor();
    return *instance;
}

bool MainExecutor::isCurrentThread() const noexcept
{
    return mainThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void MainExecutor::becomeMainThread() noexcept
{
    mainThread_.store(std::this_thread::get_id(), std::memory_order_release);
}

void MainExecutor::push(std::unique_ptr<Job> job)
{
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        wakeUp = wakeUpHandler_;
    }
    wake_.notify_one();
    if (wakeUp) {
        wakeUp();
    }
}

std::unique_ptr<MainExecutor::Job> MainExecutor::takeNextLocked()
{
    auto job = std::move(queue_.front());
    queue_.pop_front();
    return job;
}

void MainExecutor::run()
{
    becomeMainThread();
    std::unique_lock lock(mutex_);
    stopRequested_ = false;
    for (;;) {
        wake_.wait(lock, [this] { return stopRequested_ || !queue_.empty(); });
        if (stopRequested_) {
            stopRequested_ = false;
            return;
        }
        auto job = takeNextLocked();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
    }
}

void MainExecutor::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

bool MainExecutor::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit)
{
    becomeMainThread();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (predicate()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            const auto wakeAt = std::min(deadline, now + predicateRecheckInterval);
            if (wake_.wait_until(lock, wakeAt, [this] { return !queue_.empty(); })) {
                job = takeNextLocked();
            }
        }
        if (job) {
            job->run();
        }
    }
}

std::size_t MainExecutor::poll()
{
    becomeMainThread();
    std::deque<std::unique_ptr<Job>> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(queue_);
    }
    const std::size_t count = ready.size();
    for (auto& job : ready) {
        job->run();
        job.reset();
    }
    return count;
}

void MainExecutor::setWakeUpHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    wakeUpHandler_ = std::move(handler);
}

} // namespace platform
