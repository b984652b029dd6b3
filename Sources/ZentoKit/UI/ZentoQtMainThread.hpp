#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>

namespace zentokit {

class ZentoGuiRelay;

// Runs the kit's main-thread executor (platform::MainExecutor) on the Qt event
// loop, and posts callables to the GUI thread from any thread.
//
// Create one on the GUI thread after the application object and keep it for
// the life of the event loop: while it lives, every job posted to the
// executor wakes the loop, which runs the queued jobs on the GUI thread.
class ZentoQtMainThread : public QObject {
    Q_OBJECT

public:
    ZentoQtMainThread();
    ~ZentoQtMainThread() override;
    ZentoQtMainThread(const ZentoQtMainThread&) = delete;
    ZentoQtMainThread& operator=(const ZentoQtMainThread&) = delete;

    // Queues `job` to run on the GUI thread, never inside this call. Safe from
    // any thread; without an application object the job is dropped.
    static void post(std::function<void()> job);
    static bool isGuiThread();

private:
    void drain();

    std::shared_ptr<ZentoGuiRelay> relay_;
    // Coalesces wake-ups: one queued drain covers every job posted before it runs.
    std::shared_ptr<std::atomic<bool>> drainPending_;
};

} // namespace zentokit
