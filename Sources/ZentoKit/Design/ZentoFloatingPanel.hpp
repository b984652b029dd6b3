#pragma once

#include <functional>

#include <QWidget>

namespace zentokit {

class ZentoWindowDragArea;

// The borderless window a ZentoFloatingPanelController shows: a frameless,
// translucent tool window that stays above the application's other windows.
// It can take the keyboard focus, so Escape reaches it, but as a tool window
// it never becomes the application's main window and never keeps the
// application running on its own.
//
// On X11 it is shown on every virtual desktop, above other windows (full-
// screen ones too) and in no task bar or pager, through the window manager
// hints of platform::X11WindowState, set before each show. Wayland has no
// such hints for a program's own windows: there the compositor decides, and
// the panel stays on the desktop it was shown on. The transient behaviour and
// the shadow are the window manager's.
class ZentoFloatingPanel : public QWidget {
    Q_OBJECT

public:
    explicit ZentoFloatingPanel(QWidget* parent = nullptr);

    // Escape (the cancel key); does nothing else.
    std::function<void()> onEscapePressed;
    // The panel stopped being the active window while it was shown.
    std::function<void()> onDeactivated;

    // Puts `content` in the panel, filling it; the previous content is
    // deleted later (it may be the sender of the event being handled).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A press that reaches the panel itself (no child took it) moves the
    // window once the pointer moves past the drag distance: its background
    // drags it, and a click there stays a click.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* content_ = nullptr;
    // Not shown: it only tells a drag from a click.
    ZentoWindowDragArea* background_;
    bool movedByWindowManager_ = false;
};

} // namespace zentokit
