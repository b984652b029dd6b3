#include "ZentoQuarnDesktop/DesktopRuntime.hpp"

#include "ZentoQuarnDesktop/DesktopHostEvents.hpp"
#include "ZentoQuarnRuntime/ZentoQuarnHost.hpp"

#include <chrono>

namespace zentoquarn {

namespace {

// How long a reload request waits for the rest of its burst: one command of
// the command line posts several notifications, and each would reload again.
constexpr auto kReloadSettleTime = std::chrono::milliseconds(250);

} // namespace

DesktopRuntime::DesktopRuntime(DesktopHostEvents& events, HostPortOverrides ports)
    : events_(events), ports_(ports), thread_([this] { run(); }) {}

DesktopRuntime::~DesktopRuntime() { stop(); }

void DesktopRuntime::post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        if (ending_) return;
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void DesktopRuntime::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(lock_);
            queued_.wait(guard, [this] { return ending_ || !tasks_.empty(); });
            if (tasks_.empty()) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
    // The servers end on the thread that drove them.
    if (host_) {
        host_->stop();
        host_.reset();
    }
}

void DesktopRuntime::start() {
    post([this] {
        host_ = std::make_unique<ZentoQuarnHost>(events_, ports_, false);
        host_->watchForChanges();
        reload();
        // Sub-folders made or removed while nothing was watching.
        if (host_->rescanParkedFolders()) requestReload();
    });
}

void DesktopRuntime::requestReload() {
    if (reloadQueued_.exchange(true)) return;
    post([this] {
        {
            std::unique_lock guard(lock_);
            if (queued_.wait_for(guard, kReloadSettleTime, [this] { return ending_; })) return;
        }
        reload();
    });
}

void DesktopRuntime::reload() {
    // Cleared first: a request arriving during the reload queues the next one.
    reloadQueued_ = false;
    if (!host_) return;
    ++reloads_;
    if (reloadObserver_) reloadObserver_(reloads_);
    host_->reload();
    if (const auto& configuration = host_->configuration()) events_.siteCount(configuration->sites.size());
}

void DesktopRuntime::stop() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
        // Tasks not yet begun are dropped; the servers stop once the running one ends.
        tasks_.clear();
    }
    queued_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

} // namespace zentoquarn
