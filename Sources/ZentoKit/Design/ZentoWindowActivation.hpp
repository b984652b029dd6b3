#pragma once

#include <vector>

class QWidget;

namespace zentokit {

// The program's own windows as the app shell sees them. A normal window is a
// top-level window that is not a tool panel, pop-up, tooltip, splash screen
// or kit floating panel: what can be the program's main window.
class ZentoWindowActivation {
public:
    ZentoWindowActivation() = delete;

    static bool isNormalWindow(const QWidget& window);
    // The visible normal windows (minimised ones count), in the order their
    // native windows were created.
    static std::vector<QWidget*> visibleNormalWindows();
    // The visible top-level windows of any kind but pop-ups and tooltips.
    static std::vector<QWidget*> visibleTopLevelWindows();
    // Restores a minimised window, then shows, raises and activates it.
    static void bringToFront(QWidget& window);
};

} // namespace zentokit
