#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "ZentoKit/Design/ZentoUnifiedTitlebarMetrics.hpp"

namespace zentokit {

// Watches one window with a kit-drawn title bar and reports its titlebar
// metrics whenever they change: once when attached, once more on the next
// turn of the event loop, and after every resize or window-state change
// (full screen hides the window buttons). Equal metrics are never reported
// twice in a row.
class ZentoTitlebarObserver : public QObject {
    Q_OBJECT

public:
    using MetricsChange = std::function<void(const ZentoUnifiedTitlebarMetrics&)>;

    explicit ZentoTitlebarObserver(QObject* parent = nullptr);

    ZentoUnifiedTitlebarMode mode = ZentoUnifiedTitlebarMode::unifiedHeader;
    double fullscreenLeading = ZentoUnifiedTitlebarMetrics::fullscreenLeadingMargin;
    double trafficLightGap = ZentoUnifiedTitlebarMetrics::trafficLightGap;
    MetricsChange onMetricsChange;

    // A new window is configured in `mode` and watched; the window already
    // watched is only measured again (a later change of mode does not
    // reconfigure it); null stops watching.
    void attach(QWidget* window);
    QWidget* observedWindow() const { return observedWindow_; }

    // Measures the watched window and reports when the metrics changed.
    void report();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void detach();

    QPointer<QWidget> observedWindow_;
    std::optional<ZentoUnifiedTitlebarMetrics> lastReported_;
};

} // namespace zentokit
