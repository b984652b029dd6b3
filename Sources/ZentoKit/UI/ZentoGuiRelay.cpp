#include "ZentoKit/UI/ZentoGuiRelay.hpp"

#include <QMetaObject>
#include <QObject>

namespace zentokit {

void ZentoGuiRelay::post(std::function<void()> call) {
    // Posting an event under the lock is safe: it only queues, it never calls back.
    std::lock_guard lock(mutex_);
    if (target_ != nullptr) {
        QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
    }
}

void ZentoGuiRelay::detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

} // namespace zentokit
