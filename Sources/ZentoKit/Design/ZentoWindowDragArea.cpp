#include "ZentoKit/Design/ZentoWindowDragArea.hpp"

#include <cstdint>

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWindow>

#include "Platform/Desktop/X11WindowState.hpp"
#include "Platform/TitlebarDoubleClickAction.hpp"

namespace zentokit {

ZentoWindowDragArea::ZentoWindowDragArea(QWidget* parent)
    : QWidget(parent),
      startSystemMove([](QWindow& window, QPointF pressedAt) { moveWindowFrom(window, pressedAt); }),
      doubleClickAction([] { return platform::TitlebarDoubleClickActionCache::shared().current(); }) {
    // Read off the GUI thread long before the first double click.
    platform::TitlebarDoubleClickActionCache::shared().start();
}

bool ZentoWindowDragArea::moveWindowFrom(QWindow& window, QPointF pressedAt) {
    // The toolkit's own move names the pointer's position now, past the drag
    // distance: the window would trail the pointer by that much all along.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        const QPointF native = pressedAt * window.devicePixelRatio();
        if (platform::X11WindowState::startMove(x11->connection(), static_cast<std::uint32_t>(window.winId()),
                                                qRound(native.x()), qRound(native.y()))) {
            return true;
        }
    }
    return window.startSystemMove();
}

int ZentoWindowDragArea::clickCount(const QMouseEvent& event) {
    // Qt only tells double clicks; title bars also need to know a third one.
    const QPointF moved = event.globalPosition() - lastPressPosition_;
    const bool continues = clickCount_ > 0 &&
                           event.timestamp() - lastPressTime_ <=
                               static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
                           moved.manhattanLength() <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
    clickCount_ = continues ? clickCount_ + 1 : 1;
    lastPressTime_ = event.timestamp();
    lastPressPosition_ = event.globalPosition();
    return clickCount_;
}

void ZentoWindowDragArea::handlePress(QMouseEvent& event) {
    QWindow* handle = window()->windowHandle();
    if (event.button() != Qt::LeftButton || handle == nullptr) {
        event.ignore();
        return;
    }
    event.accept();
    movePending_ = false;
    if (clickCount(event) == 2) {
        performDoubleClickAction();
    } else {
        movePending_ = true;
    }
}

void ZentoWindowDragArea::handleMove(QMouseEvent& event) {
    if (!movePending_ || !(event.buttons() & Qt::LeftButton)) {
        event.ignore();
        return;
    }
    event.accept();
    const QPointF moved = event.globalPosition() - lastPressPosition_;
    QWindow* handle = window()->windowHandle();
    if (moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance() || handle == nullptr) {
        return;
    }
    movePending_ = false;
    if (startSystemMove) {
        startSystemMove(*handle, lastPressPosition_);
    }
}

void ZentoWindowDragArea::handleRelease(QMouseEvent& event) {
    event.setAccepted(movePending_);
    movePending_ = false;
}

void ZentoWindowDragArea::performDoubleClickAction() {
    const std::string action = doubleClickAction ? doubleClickAction() : std::string("Maximize");
    QWidget* host = window();
    if (action == "Minimize") {
        host->showMinimized();
    } else if (action == "None") {
        return;
    } else if (host->isMaximized()) {
        host->showNormal();
    } else {
        host->showMaximized();
    }
}

void ZentoWindowDragArea::mousePressEvent(QMouseEvent* event) {
    handlePress(*event);
}

void ZentoWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    handleMove(*event);
}

void ZentoWindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    handleRelease(*event);
}

void ZentoWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    // The toolkit delivers the second press of a double click as this event
    // alone, not as a press.
    handlePress(*event);
}

} // namespace zentokit
