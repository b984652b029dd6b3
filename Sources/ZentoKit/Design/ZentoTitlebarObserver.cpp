/*
 * Configures a window's title bar, then measures it on attach and after events caught by an event
 * filter, passing on metrics that differ from the last ones reported. Resizes and state changes
 * only queue a measurement, and all measurements go through report, which drops repeats.
 */
#include "ZentoKit/Design/ZentoTitlebarObserver.hpp"

#include <QEvent>
#include <QTimer>

#include "ZentoKit/Design/ZentoUnifiedTitlebar.hpp"

namespace zentokit {

ZentoTitlebarObserver::ZentoTitlebarObserver(QObject* parent) : QObject(parent) {}

void ZentoTitlebarObserver::attach(QWidget* window) {
    if (observedWindow_ != nullptr) {
        if (window == nullptr) {
            detach();
            return;
        }
        if (window == observedWindow_) {
            report();
            return;
        }
    } else if (window == nullptr) {
        return;
    }
    detach();
    observedWindow_ = window;
    zentoConfigureUnifiedTitlebar(*window, mode);
    window->installEventFilter(this);
    report();
    // Once more when whatever is being set up in this turn has settled.
    QTimer::singleShot(0, this, &ZentoTitlebarObserver::report);
}

void ZentoTitlebarObserver::detach() {
    if (observedWindow_ != nullptr) {
        observedWindow_->removeEventFilter(this);
    }
    observedWindow_ = nullptr;
}

void ZentoTitlebarObserver::report() {
    // A queued or delayed call can arrive after detaching or after the window is gone; the
    // QPointer is null by then and the call does nothing.
    if (observedWindow_ == nullptr) {
        return;
    }
    const ZentoUnifiedTitlebarMetrics metrics =
        zentoMeasureTitlebarMetrics(*observedWindow_, fullscreenLeading, trafficLightGap);
    // The last metrics outlive a change of window, so a new window that measures the same is not
    // reported.
    if (lastReported_ == metrics) {
        return;
    }
    // Stored before the callback runs, so a callback that measures again with the same result
    // stops at the check above instead of recursing.
    lastReported_ = metrics;
    if (onMetricsChange) {
        onMetricsChange(metrics);
    }
}

bool ZentoTitlebarObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == observedWindow_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange)) {
        // Measured once the window has handled the change (the buttons move
        // and hide in the same turn).
        QMetaObject::invokeMethod(this, &ZentoTitlebarObserver::report, Qt::QueuedConnection);
    }
    // The event is only watched, and the window still has to handle it.
    return false;
}

} // namespace zentokit
