#include "ZentoKit/Design/ZentoFloatingPanel.hpp"

#include <cstdint>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "Platform/X11WindowState.hpp"

namespace zentokit {

ZentoFloatingPanel::ZentoFloatingPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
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
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool ZentoFloatingPanel::event(QEvent* event) {
    // Sent before the window is mapped: the window manager reads the hints
    // as it maps it, and drops them again when the panel is hidden.
    if (event->type() == QEvent::Show && QGuiApplication::platformName() == QLatin1String("xcb")) {
        platform::X11WindowState::markAsFloatingPanel(static_cast<std::uint32_t>(winId()));
    }
    // A panel already hidden has nothing left to resign: hiding the active
    // panel deactivates it too, and that must not count as a second dismissal.
    if (event->type() == QEvent::WindowDeactivate && isVisible() && onDeactivated) {
        onDeactivated();
    }
    return QWidget::event(event);
}

} // namespace zentokit
