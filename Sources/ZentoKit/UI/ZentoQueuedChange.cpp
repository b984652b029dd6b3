#include "ZentoKit/UI/ZentoQueuedChange.hpp"

#include <QMetaObject>

namespace zentokit {

void zentoEmitChangeOnceQueued(QObject* owner, bool& pending, std::function<void()> emitChange) {
    if (pending) {
        return;
    }
    pending = true;
    // Queued on the owner: dropped with it, and run after the value is stored.
    QMetaObject::invokeMethod(
        owner,
        [&pending, emitChange = std::move(emitChange)] {
            pending = false;
            emitChange();
        },
        Qt::QueuedConnection);
}

} // namespace zentokit
