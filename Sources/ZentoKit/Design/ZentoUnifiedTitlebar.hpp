#pragma once

#include "ZentoKit/Design/ZentoUnifiedTitlebarMetrics.hpp"

class QWidget;

namespace zentokit {

class ZentoTitlebarMetricsStore;

// Name of the kit's toolbar in a QMainWindow: empty and zero pixels tall, its
// presence says that the top area has the unified height.
inline constexpr const char* zentoUnifiedTitlebarToolbarName = "com.kelvane.unifiedTitlebar";

// Gives `window` a title bar the kit draws itself: the window becomes
// frameless (its content reaches the top edge; its title stays set for the
// task bar), keeps resize edges (ZentoWindowResizeEdges) and gets the kit's
// window buttons at its top-leading corner.
//
// In a QMainWindow, `unifiedHeader` keeps the kit's toolbar or replaces every
// other top-area toolbar with it (the replaced ones are deleted), and
// `fullHeightSidebar` removes only the kit's toolbar. With the kit's toolbar
// the buttons centre at y 26 (the unified height), without it at y 14; a
// window that is not a QMainWindow has no toolbar and the mode alone decides.
void zentoConfigureUnifiedTitlebar(QWidget& window, ZentoUnifiedTitlebarMode mode);

// The window's metrics now: in full screen (fullscreenLeading, 26, 0,
// fullscreenLeading); otherwise from the window buttons that are shown and
// have a size, measured from the leading edge (the last one's centre counts).
ZentoUnifiedTitlebarMetrics zentoMeasureTitlebarMetrics(
    const QWidget& window, double fullscreenLeading = ZentoUnifiedTitlebarMetrics::fullscreenLeadingMargin,
    double gap = ZentoUnifiedTitlebarMetrics::trafficLightGap);

// Configures `window` and keeps its metrics store (created once, a child of
// the window) up to date through a ZentoTitlebarObserver, for the header bars
// and sidebars inside it. Calling it again keeps the store and the observer
// and only passes on the new settings.
ZentoTitlebarMetricsStore* zentoUnifiedTitlebarWindow(
    QWidget& window, ZentoUnifiedTitlebarMode mode,
    double fullscreenLeading = ZentoUnifiedTitlebarMetrics::fullscreenLeadingMargin,
    double trafficLightGap = ZentoUnifiedTitlebarMetrics::trafficLightGap);

} // namespace zentokit
