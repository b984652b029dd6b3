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

    // Hands the window to the window system's interactive move; replaceable
    // so that tests can record it.
    std::function<void(QWindow&)> startSystemMove;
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
