#pragma once

#include "ZentoQuarnRuntime/HostPortOverrides.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zentoquarn {

class DesktopHostEvents;
class ZentoQuarnHost;

// The servers on a thread of their own, never the GUI thread: a reload reads
// both files and asks the system bridge, which may take a while. Reload
// requests come from any thread (the session bus's, the signal thread) and
// are coalesced: while one is waiting, more requests add nothing, so a burst
// costs at most the reload running and one after it.
class DesktopRuntime {
public:
    // `events` outlives the runtime.
    DesktopRuntime(DesktopHostEvents& events, HostPortOverrides ports);
    // Stops the servers (PHP workers included) and ends the thread.
    ~DesktopRuntime();
    DesktopRuntime(const DesktopRuntime&) = delete;
    DesktopRuntime& operator=(const DesktopRuntime&) = delete;

    // Starts the servers on the runtime thread: watching the product folder,
    // the first load, then a rescan of the parked folders. Called once.
    void start();
    void requestReload();
    // Stops every server and waits for it; later requests do nothing.
    void stop();

    // Called on the runtime thread before each reload, with the reload's
    // number (from 1): the place to check which thread reloads.
    void setReloadObserver(std::function<void(int)> observer) { reloadObserver_ = std::move(observer); }

private:
    void post(std::function<void()> task);
    void run();
    void reload();

    DesktopHostEvents& events_;
    HostPortOverrides ports_;
    std::function<void(int)> reloadObserver_;
    std::unique_ptr<ZentoQuarnHost> host_;
    std::atomic<bool> reloadQueued_{false};
    int reloads_ = 0;

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    // Last: it starts once everything it uses is there.
    std::thread thread_;
};

} // namespace zentoquarn
