/*
 * Turns a window into a frameless one with self-drawn buttons, measures the room those buttons
 * take, and publishes the result to the bars and sidebars inside the window. Configuring and
 * measuring are separate functions that keep no state of their own; what persists lives with the
 * window as its toolbar, resize edges, button cluster, store and observer. The combined entry
 * point looks up the store and the observer before creating them, hands the settings to the
 * observer, and routes measured metrics through a callback into the store.
 */
#include "ZentoKit/Design/ZentoUnifiedTitlebar.hpp"

#include <algorithm>

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include "ZentoKit/Design/ZentoSidebarTitlebarClearance.hpp"
#include "ZentoKit/Design/ZentoTitlebarMetricsStore.hpp"
#include "ZentoKit/Design/ZentoTitlebarObserver.hpp"
#include "ZentoKit/Design/ZentoUnifiedHeaderBar.hpp"
#include "ZentoKit/Design/ZentoWindowButtonCluster.hpp"
#include "ZentoKit/Design/ZentoWindowResizeEdges.hpp"

namespace zentokit {

namespace {

constexpr double kUnifiedButtonCenterY = 26;
constexpr double kPlainButtonCenterY = 14;
constexpr const char* kObserverName = "zentoTitlebarObserver";

// Direct children only, so a toolbar of the same name inside a nested main window is not taken for
// this window's own.
QToolBar* kitToolbar(QMainWindow& window) {
    return window.findChild<QToolBar*>(QString::fromLatin1(zentoUnifiedTitlebarToolbarName),
                                       Qt::FindDirectChildrenOnly);
}

constexpr const char* kDiscardedProperty = "zentoDiscardedToolbar";

// removeToolBar() takes the toolbar out of the layout but leaves it a child of the window, so a
// child search would still return it until the event loop deletes it.
void discard(QMainWindow& window, QToolBar* toolbar) {
    window.removeToolBar(toolbar);
    // Marked and renamed at once: it is only deleted later, and must not be
    // found as a toolbar of the window meanwhile.
    toolbar->setObjectName(QString());
    toolbar->setProperty(kDiscardedProperty, true);
    toolbar->deleteLater();
}

void applyToolbarRules(QMainWindow& window, ZentoUnifiedTitlebarMode mode) {
    QToolBar* kit = kitToolbar(window);
    if (mode == ZentoUnifiedTitlebarMode::fullHeightSidebar) {
        if (kit != nullptr) {
            discard(window, kit);
        }
        return;
    }
    // With the kit's toolbar already in place nothing changes, so other toolbars added to the top
    // area since then stay.
    if (kit != nullptr) {
        return;
    }
    for (QToolBar* toolbar : window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        // The mark skips toolbars that an earlier call discarded and that still wait for deletion.
        if (!toolbar->property(kDiscardedProperty).toBool() && window.toolBarArea(toolbar) == Qt::TopToolBarArea) {
            discard(window, toolbar);
        }
    }
    kit = new QToolBar(&window);
    kit->setObjectName(QString::fromLatin1(zentoUnifiedTitlebarToolbarName));
    kit->setMovable(false);
    kit->setFloatable(false);
    kit->setFixedHeight(0);
    kit->setContextMenuPolicy(Qt::PreventContextMenu);
    // Its toggle action would otherwise offer the toolbar in the main window's popup menu of
    // toolbars and docks.
    kit->toggleViewAction()->setVisible(false);
    window.addToolBar(Qt::TopToolBarArea, kit);
    kit->show(); // children added to a shown window stay hidden until shown
}

} // namespace

void zentoConfigureUnifiedTitlebar(QWidget& window, ZentoUnifiedTitlebarMode mode) {
    // A widget embedded in another window keeps its flags, and a window that is already frameless
    // is not hidden and shown again by a repeated call.
    if (window.isWindow() && !window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // Changing the flags of a shown window hides it.
        const bool wasVisible = window.isVisible();
        window.setWindowFlag(Qt::FramelessWindowHint, true);
        if (wasVisible) {
            window.show();
        }
    }
    bool unifiedHeight = mode == ZentoUnifiedTitlebarMode::unifiedHeader;
    if (auto* mainWindow = qobject_cast<QMainWindow*>(&window)) {
        applyToolbarRules(*mainWindow, mode);
        // Read back after the toolbar rules have run, so the button height follows the toolbar
        // that is really there.
        unifiedHeight = kitToolbar(*mainWindow) != nullptr;
    }
    // The lookup keeps a repeated call from adding a second set of edges.
    if (window.isWindow() && ZentoWindowResizeEdges::of(window) == nullptr) {
        // Frameless, it keeps the resize borders of its frame.
        new ZentoWindowResizeEdges(window);
    }
    ZentoWindowButtonCluster* cluster = ZentoWindowButtonCluster::of(window);
    if (cluster == nullptr) {
        cluster = new ZentoWindowButtonCluster(window);
    }
    // Done for an existing cluster too, so calling again with another mode moves the buttons.
    cluster->setCenterY(unifiedHeight ? kUnifiedButtonCenterY : kPlainButtonCenterY);
    cluster->raise();
}

ZentoUnifiedTitlebarMetrics zentoMeasureTitlebarMetrics(const QWidget& window, double fullscreenLeading, double gap) {
    if (window.isFullScreen()) {
        return ZentoUnifiedTitlebarMetrics::calculate(0, 0, 0, true, fullscreenLeading, gap);
    }
    // These stay 0 when no button counts, and calculate() then puts its fallbacks in their place.
    double maxX = 0;
    double bottomY = 0;
    double centerY = 0;
    if (const ZentoWindowButtonCluster* cluster = ZentoWindowButtonCluster::of(window)) {
        const bool rightToLeft = window.layoutDirection() == Qt::RightToLeft;
        for (ZentoWindowButtonKind kind :
             {ZentoWindowButtonKind::close, ZentoWindowButtonKind::minimize, ZentoWindowButtonKind::zoom}) {
            const QWidget* button = cluster->button(kind);
            // Asks whether the button would show along with the window, so measuring also works
            // before the window itself is visible.
            if (button == nullptr || !button->isVisibleTo(&window)) {
                continue;
            }
            const QRect frame(button->mapTo(&window, QPoint(0, 0)), button->size());
            if (frame.width() <= 0 || frame.height() <= 0) {
                continue;
            }
            // Distances from the leading edge, whichever side that is.
            const double trailingEdge = rightToLeft ? window.width() - frame.x() : frame.x() + frame.width();
            // With a button 20 wide, x 60 gives 80 in a left-to-right window; in a right-to-left
            // window 1000 wide, x 920 gives 80 as well.
            maxX = std::max(maxX, trailingEdge);
            const double top = frame.y();
            const double bottom = frame.y() + frame.height();
            bottomY = std::max(bottomY, bottom);
            // Overwritten by each button that counts, in the order close, minimize, zoom. A frame
            // at y 19 with height 14 gives (19 + 33) / 2 = 26.
            centerY = (top + bottom) / 2;
        }
    }
    return ZentoUnifiedTitlebarMetrics::calculate(maxX, centerY, bottomY, false, fullscreenLeading, gap,
                                                  ZentoUnifiedTitlebarMetrics::sidebarTrafficLightVerticalGap);
}

ZentoTitlebarMetricsStore* zentoUnifiedTitlebarWindow(QWidget& window, ZentoUnifiedTitlebarMode mode,
                                                      double fullscreenLeading, double trafficLightGap) {
    ZentoTitlebarMetricsStore* store = ZentoTitlebarMetricsStore::of(&window);
    // A store that belongs to some other object does not count: this window then gets one of its
    // own.
    if (store == nullptr || store->parent() != &window) {
        store = new ZentoTitlebarMetricsStore(window);
        // Views already in the window looked for a store before there was one.
        for (auto* bar : window.findChildren<ZentoUnifiedHeaderBar*>()) {
            bar->followTitlebarMetrics();
        }
        for (auto* clearance : window.findChildren<ZentoSidebarTitlebarClearance*>()) {
            clearance->followTitlebarMetrics();
        }
    }
    auto* observer =
        window.findChild<ZentoTitlebarObserver*>(QString::fromLatin1(kObserverName), Qt::FindDirectChildrenOnly);
    // Found by name on later calls, so the window keeps one observer and the lines below only
    // overwrite its settings.
    if (observer == nullptr) {
        observer = new ZentoTitlebarObserver(&window);
        observer->setObjectName(QString::fromLatin1(kObserverName));
    }
    observer->mode = mode;
    observer->fullscreenLeading = fullscreenLeading;
    observer->trafficLightGap = trafficLightGap;
    // The callback holds a plain pointer to the store, so the store must not be deleted on its own
    // while the observer can still report.
    observer->onMetricsChange = [store](const ZentoUnifiedTitlebarMetrics& metrics) { store->setMetrics(metrics); };
    // Attached last, once the settings and the callback of this call are in place.
    observer->attach(&window);
    return store;
}

} // namespace zentokit
