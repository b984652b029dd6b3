#pragma once

#include <functional>

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "ZentoKit/Design/ZentoScreenMouseLocation.hpp"

namespace zentokit {

// A floating panel that the user moves by hand: a press anywhere on it
// followed by a drag of at least 4 points moves the window and reports the
// drag's start, moves, end and cancellation. Presses on text fields and text
// views, sliders, scroll bars, spin boxes and widgets deriving from
// ZentoCustomDragTrackingView keep their normal behaviour and never move it.
// A button pressed at the start of a drag does not click when the drag ends.
//
// Qt delivers mouse events to the widget under the pointer, never to the
// window, so the panel watches the application's events and handles those
// addressed to its own window before Qt hands them to a child. Moving needs a
// window system with global positions (X11, XWayland).
class ZentoDraggableFloatingPanel : public QWidget {
    Q_OBJECT

public:
    explicit ZentoDraggableFloatingPanel(QWidget* parent = nullptr,
                                         Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint |
                                                                 Qt::WindowStaysOnTopHint);
    ~ZentoDraggableFloatingPanel() override;

    // Distance the pointer travels from the press before the window moves.
    static constexpr double dragThreshold = 4;

    std::function<void()> onEscapePressed;
    // The window's frame when a drag starts and after every move.
    std::function<void(QRect)> onDragBegan;
    std::function<void(QRect)> onDragMoved;
    // The frame's top-left corner when the button is released after a drag.
    std::function<void(QPoint)> onDragEnded;
    // A started drag was abandoned: Escape, deactivation, hiding. The window
    // stays where the drag put it.
    std::function<void()> onDragCancelled;
    // Where the pointer is during a press and drag; the real pointer unless
    // replaced.
    ZentoScreenMouseLocationProvider screenMouseLocationProvider = zentoCurrentScreenMouseLocation;

    bool isDragging() const { return didStartDragging_; }

protected:
    // Ends any watched press or drag (popping the cursor it pushed) and, when
    // asked and a drag had started, reports the cancellation.
    virtual void resetDragState(bool notifyCancelled);
    // `view` or one of its ancestors follows drags itself.
    virtual bool isInteractiveControlThatTracksDrag(const QWidget* view) const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool handlePress(const QMouseEvent& event);
    bool handleDrag();
    bool handleRelease(const QMouseEvent& event);
    void cancel();
    void pushClosedHandCursor();
    void popClosedHandCursor();

    bool trackingPotentialDrag_ = false;
    bool didStartDragging_ = false;
    bool pushedClosedHandCursor_ = false;
    QPointF dragStartScreenPoint_;
    QPoint dragStartWindowOrigin_;
};

} // namespace zentokit
