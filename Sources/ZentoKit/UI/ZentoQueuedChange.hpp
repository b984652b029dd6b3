#pragma once

#include <functional>

#include <QObject>

namespace zentokit {

// Runs `emitChange` once on `owner`'s thread after the current call returns,
// however often it is asked before then (`pending` remembers that it was);
// dropped with `owner`. Store adapters use it to turn a burst of store
// changes into one `changed` signal, sent after the new values are stored.
void zentoEmitChangeOnceQueued(QObject* owner, bool& pending, std::function<void()> emitChange);

} // namespace zentokit
