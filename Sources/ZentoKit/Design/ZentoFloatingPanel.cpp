#include "ZentoKit/Design/ZentoFloatingPanel.hpp"

#include <cstdint>
#include <string>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "Platform/Desktop/X11WindowState.hpp"
#include "ZentoKit/Design/ZentoWindowDragArea.hpp"

namespace zentokit {

ZentoFloatingPanel::ZentoFloatingPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    background_ = new ZentoWindowDragArea(this);
    background_->hide();
    background_->doubleClickAction = [] { return std::string("None"); };
    background_->startSystemMove = [this](QWindow& handle, QPointF pressedAt) {
        movedByWindowManager_ = ZentoWindowDragArea::moveWindowFrom(handle, pressedAt);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ZentoFloatingPanel::setContent(QWidget* content) {
    if (content_ != nullptr) {
        content_->hide();
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) {
        layout()->addWidget(content_);
    }
}

void ZentoFloatingPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onEscapePressed) {
            onEscapePressed();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZentoFloatingPanel::mousePressEvent(QMouseEvent* event) {
    background_->handlePress(*event);
}

void ZentoFloatingPanel::mouseMoveEvent(QMouseEvent* event) {
    background_->handleMove(*event);
}

void ZentoFloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
    background_->handleRelease(*event);
}

bool ZentoFloatingPanel::event(QEvent* event) {
    // Sent before the window is mapped: the window manager reads the hints
    // as it maps it, and drops them again when the panel is hidden.
    if (event->type() == QEvent::Show && QGuiApplication::platformName() == QLatin1String("xcb")) {
        platform::X11WindowState::markAsFloatingPanel(static_cast<std::uint32_t>(winId()));
    }
    // A panel already hidden has nothing left to resign: hiding the active
    // panel deactivates it too, and that must not count as a second dismissal.
    // A window manager moving the panel holds the pointer and may take the
    // focus for as long: that is no resignation, until the panel is active again.
    if (event->type() == QEvent::WindowActivate) {
        movedByWindowManager_ = false;
    }
    if (event->type() == QEvent::WindowDeactivate && isVisible() && onDeactivated && !movedByWindowManager_) {
        onDeactivated();
    }
    return QWidget::event(event);
}

} // namespace zentokit
