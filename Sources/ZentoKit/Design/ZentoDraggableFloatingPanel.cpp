#include "ZentoKit/Design/ZentoDraggableFloatingPanel.hpp"

#include <cmath>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "ZentoKit/Design/ZentoCustomDragTrackingView.hpp"

namespace zentokit {

namespace {

// Where the release after a drag is delivered instead of the real one: far
// outside anything, so the widget that took the press sees no click.
constexpr QPointF kFarAwayRelease(-10000, -10000);

} // namespace

ZentoDraggableFloatingPanel::ZentoDraggableFloatingPanel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    qApp->installEventFilter(this);
}

ZentoDraggableFloatingPanel::~ZentoDraggableFloatingPanel() {
    qApp->removeEventFilter(this);
    if (pushedClosedHandCursor_) {
        QGuiApplication::restoreOverrideCursor();
    }
}

bool ZentoDraggableFloatingPanel::isInteractiveControlThatTracksDrag(const QWidget* view) const {
    for (const QWidget* widget = view; widget != nullptr; widget = widget->parentWidget()) {
        // Text views are reached through their viewports, which are their children.
        if (qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr ||
            qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
            qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
            qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
            dynamic_cast<const ZentoCustomDragTrackingView*>(widget) != nullptr) {
            return true;
        }
        if (widget == this) {
            break;
        }
    }
    return false;
}

bool ZentoDraggableFloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only what reaches this panel's own window, before Qt passes it on to the
    // child under the pointer: each input event is seen exactly once.
    if (watched == nullptr || watched != windowHandle()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        return mouse.button() == Qt::LeftButton && handlePress(mouse);
    }
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        return trackingPotentialDrag_ && (mouse.buttons() & Qt::LeftButton) && handleDrag();
    }
    case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        return mouse.button() == Qt::LeftButton && handleRelease(mouse);
    }
    case QEvent::KeyPress:
        // The widget that took the press still thinks it is held down and
        // would take Escape for itself; during a drag Escape is the panel's.
        if (didStartDragging_ && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool ZentoDraggableFloatingPanel::handlePress(const QMouseEvent& event) {
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    popClosedHandCursor();

    QWidget* target = childAt(event.position().toPoint());
    if (isInteractiveControlThatTracksDrag(target != nullptr ? target : this)) {
        return false;
    }
    trackingPotentialDrag_ = true;
    dragStartScreenPoint_ = screenMouseLocationProvider();
    dragStartWindowOrigin_ = frameGeometry().topLeft();
    return false; // the widget under the press still receives it
}

bool ZentoDraggableFloatingPanel::handleDrag() {
    const QPointF pointer = screenMouseLocationProvider();
    const QPointF delta = pointer - dragStartScreenPoint_;
    const QPoint origin = dragStartWindowOrigin_ + delta.toPoint();
    if (!didStartDragging_) {
        if (std::hypot(delta.x(), delta.y()) < dragThreshold) {
            return false;
        }
        didStartDragging_ = true;
        pushClosedHandCursor();
        move(origin);
        if (onDragBegan) {
            onDragBegan(QRect(origin, frameGeometry().size()));
        }
    } else {
        move(origin);
    }
    if (onDragMoved) {
        onDragMoved(QRect(origin, frameGeometry().size()));
    }
    return true;
}

bool ZentoDraggableFloatingPanel::handleRelease(const QMouseEvent& event) {
    if (!didStartDragging_) {
        trackingPotentialDrag_ = false;
        return false;
    }
    const QPoint origin = frameGeometry().topLeft();
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    popClosedHandCursor();

    // Whatever took the press gets its release far outside itself, so no
    // button clicks because the panel moved under it.
    QMouseEvent farAway(QEvent::MouseButtonRelease, kFarAwayRelease, mapToGlobal(kFarAwayRelease), Qt::LeftButton,
                        event.buttons(), event.modifiers(), event.pointingDevice());
    farAway.setTimestamp(event.timestamp());
    QCoreApplication::sendEvent(windowHandle(), &farAway);

    if (onDragEnded) {
        onDragEnded(origin);
    }
    return true;
}

void ZentoDraggableFloatingPanel::resetDragState(bool notifyCancelled) {
    const bool hadStarted = didStartDragging_;
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    popClosedHandCursor();
    if (notifyCancelled && hadStarted && onDragCancelled) {
        onDragCancelled();
    }
}

void ZentoDraggableFloatingPanel::cancel() {
    resetDragState(true);
    if (onEscapePressed) {
        onEscapePressed();
    }
}

void ZentoDraggableFloatingPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ZentoDraggableFloatingPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        resetDragState(true);
    }
    return QWidget::event(event);
}

void ZentoDraggableFloatingPanel::hideEvent(QHideEvent* event) {
    resetDragState(true);
    QWidget::hideEvent(event);
}

void ZentoDraggableFloatingPanel::pushClosedHandCursor() {
    if (!pushedClosedHandCursor_) {
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        pushedClosedHandCursor_ = true;
    }
}

void ZentoDraggableFloatingPanel::popClosedHandCursor() {
    if (pushedClosedHandCursor_) {
        QGuiApplication::restoreOverrideCursor();
        pushedClosedHandCursor_ = false;
    }
}

} // namespace zentokit
