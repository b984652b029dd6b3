#include "ZentoKit/Design/ZentoWindowActivation.hpp"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace zentokit {

namespace {

// The floating panels of the kit are tool windows already; the class name
// also keeps out a panel that a host shows with other flags.
constexpr const char* kFloatingPanelClass = "zentokit::ZentoFloatingPanel";

bool isTransient(Qt::WindowType type) {
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop;
}

// Top-level widgets ordered by the creation of their native windows; those
// without one come last, in no particular order.
std::vector<QWidget*> topLevelsInCreationOrder() {
    std::vector<QWidget*> ordered;
    // The toolkit lists the newest native window first.
    const QWindowList windows = QGuiApplication::allWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        QWindow* window = *it;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == window) {
                ordered.push_back(widget);
                break;
            }
        }
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (std::find(ordered.begin(), ordered.end(), widget) == ordered.end()) {
            ordered.push_back(widget);
        }
    }
    return ordered;
}

} // namespace

bool ZentoWindowActivation::isNormalWindow(const QWidget& window) {
    if (!window.isWindow()) {
        return false;
    }
    const Qt::WindowType type = window.windowType();
    return !isTransient(type) && type != Qt::Tool && !window.inherits(kFloatingPanelClass);
}

std::vector<QWidget*> ZentoWindowActivation::visibleNormalWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : topLevelsInCreationOrder()) {
        if (widget->isVisible() && isNormalWindow(*widget)) {
            windows.push_back(widget);
        }
    }
    return windows;
}

std::vector<QWidget*> ZentoWindowActivation::visibleTopLevelWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : topLevelsInCreationOrder()) {
        if (widget->isVisible() && !isTransient(widget->windowType())) {
            windows.push_back(widget);
        }
    }
    return windows;
}

void ZentoWindowActivation::bringToFront(QWidget& window) {
    if (window.isMinimized()) {
        window.showNormal();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace zentokit
