#include "ZentoKit/UI/ZentoQtMainThread.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "Platform/MainExecutor.hpp"
#include "ZentoKit/UI/ZentoGuiRelay.hpp"

namespace zentokit {

ZentoQtMainThread::ZentoQtMainThread()
    : relay_(ZentoGuiRelay::make(this)), drainPending_(std::make_shared<std::atomic<bool>>(false)) {
    // The wake-up handler runs on the posting threads; it only queues a drain
    // on the GUI thread.
    platform::MainExecutor::shared().setWakeUpHandler([relay = relay_, pending = drainPending_, this] {
        if (pending->exchange(true)) {
            return;
        }
        relay->post([this] { drain(); });
    });
    // Runs jobs posted before the bridge existed, and makes this thread the
    // executor's main thread.
    drain();
}

ZentoQtMainThread::~ZentoQtMainThread() {
    platform::MainExecutor::shared().setWakeUpHandler(nullptr);
    relay_->detach();
}

void ZentoQtMainThread::drain() {
    drainPending_->store(false);
    platform::MainExecutor::shared().poll();
}

void ZentoQtMainThread::post(std::function<void()> job) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

bool ZentoQtMainThread::isGuiThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace zentokit
