#pragma once

#include <functional>
#include <string>

#include <QPointF>
#include <QWidget>

class QWindow;

namespace zentokit {

// Empty title-bar space that moves the window: a press followed by a move
// past the desktop's drag distance starts the window system's move (a press
// alone leaves the pointer to the program, so that clicks and double clicks
// arrive whole); a double click does what the desktop does on a title bar
// (maximise, minimise or nothing); a third press may start a move again.
class ZentoWindowDragArea : public QWidget {
    Q_OBJECT

public:
    explicit ZentoWindowDragArea(QWidget* parent = nullptr);

    // The window system's interactive move of `window`, keeping the point
    // pressed at `pressedAt` (global) under the pointer where the window
    // system lets a client name it (X11 window managers with EWMH), else
    // the toolkit's own move, which starts where the pointer is now. False
    // when the window system moves nothing.
    static bool moveWindowFrom(QWindow& window, QPointF pressedAt);

    // Hands the window to the window system's interactive move, anchored at
    // `pressedAt` (global, where the drag began); replaceable so that tests
    // can record it.
    std::function<void(QWindow&, QPointF pressedAt)> startSystemMove;
    // "Maximize", "Minimize" or "None"; the desktop's own setting unless replaced.
    std::function<std::string()> doubleClickAction;

    // For containers that pass on the presses their controls do not take,
    // and the moves and releases that follow them.
    void handlePress(QMouseEvent& event);
    void handleMove(QMouseEvent& event);
    void handleRelease(QMouseEvent& event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int clickCount(const QMouseEvent& event);
    void performDoubleClickAction();

    int clickCount_ = 0;
    quint64 lastPressTime_ = 0;
    QPointF lastPressPosition_;
    // A press that may still become a move.
    bool movePending_ = false;
};

} // namespace zentokit
