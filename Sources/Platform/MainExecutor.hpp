#pragma once

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

// The kit's "main thread": one process-wide queue of jobs that a host drives on
// the thread it treats as its main thread. A command-line host calls `run` on a
// thread of its own; a Qt program drains the queue from its event loop through
// `poll` and the wake-up handler; tests drive it with `runUntil`.
//
// `executor()` is an Asio executor, so coroutines can be spawned on it
// (`asio::co_spawn(MainExecutor::shared().executor(), …)`) and handlers posted
// to it; timers and sockets bound to it deliver their completions here.
class MainExecutor : public asio::execution_context {
public:
    class Executor {
    public:
        explicit Executor(MainExecutor& owner) noexcept : owner_(&owner) {}

        MainExecutor& query(asio::execution::context_t) const noexcept { return *owner_; }
        static constexpr asio::execution::blocking_t::never_t query(asio::execution::blocking_t) noexcept
        {
            return asio::execution::blocking.never;
        }
        Executor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

        template <typename Function>
        void execute(Function&& function) const
        {
            owner_->enqueue(std::forward<Function>(function));
        }

        friend bool operator==(const Executor& a, const Executor& b) noexcept { return a.owner_ == b.owner_; }
        friend bool operator!=(const Executor& a, const Executor& b) noexcept { return a.owner_ != b.owner_; }

    private:
        MainExecutor* owner_;
    };

    MainExecutor() = default;
    ~MainExecutor();
    MainExecutor(const MainExecutor&) = delete;
    MainExecutor& operator=(const MainExecutor&) = delete;

    // The process-wide instance; it lives until the process ends.
    static MainExecutor& shared();

    Executor executor() noexcept { return Executor(*this); }

    // Queues a job; it runs later on the main thread, never inside this call.
    void post(std::function<void()> job) { enqueue(std::move(job)); }

    // True on the thread that drives (or last drove) the queue.
    bool isCurrentThread() const noexcept;

    // Runs jobs on the calling thread until `stop` is called. The calling
    // thread becomes the main thread.
    void run();
    // Makes `run` return once the job under way (if any) has finished; jobs
    // still queued stay queued. A later `run` starts afresh.
    void stop();

    // Runs jobs on the calling thread until `predicate` holds or `limit` has
    // passed; answers whether the predicate held. For tests.
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit);

    // Runs the jobs queued at the moment of the call (not those they queue in
    // turn) and answers how many ran. For hosts with an event loop of their own.
    std::size_t poll();

    // Called, on the posting thread, after each job is queued, so an event loop
    // that drives the queue through `poll` knows to wake up. Set it before jobs
    // are posted from other threads.
    void setWakeUpHandler(std::function<void()> handler);

private:
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
    };
    template <typename Function>
    struct JobFor final : Job {
        explicit JobFor(Function&& f) : function(std::move(f)) {}
        void run() override { function(); }
        Function function;
    };

    template <typename Function>
    void enqueue(Function&& function)
    {
        using Stored = std::decay_t<Function>;
        Stored copy(std::forward<Function>(function));
        push(std::make_unique<JobFor<Stored>>(std::move(copy)));
    }

    void push(std::unique_ptr<Job> job);
    std::unique_ptr<Job> takeNextLocked();
    void becomeMainThread() noexcept;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Job>> queue_;
    bool stopRequested_ = false;
    std::function<void()> wakeUpHandler_;
    std::atomic<std::thread::id> mainThread_{};
};

} // namespace platform
