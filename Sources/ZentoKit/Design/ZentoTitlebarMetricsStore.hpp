#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "ZentoKit/Design/ZentoUnifiedTitlebarMetrics.hpp"

class QWidget;

namespace zentokit {

// The titlebar metrics of one window, for the views inside it. It lives as a
// child of the window (see zentoUnifiedTitlebarWindow) and starts at the
// defaults until the first measurement.
class ZentoTitlebarMetricsStore : public QObject {
    Q_OBJECT

public:
    explicit ZentoTitlebarMetricsStore(QWidget& window);

    // The store of the nearest ancestor of `widget` (or `widget` itself) that
    // has one, or null.
    static ZentoTitlebarMetricsStore* of(const QWidget* widget);

    // Keeps `widget` on the store of its nearest window: when that is not
    // `current` any more, `apply` leaves the old store for the new one and runs
    // at once with its metrics, then with every change. Called again whenever
    // the widget may have moved to another window.
    static void follow(QWidget* widget, QPointer<ZentoTitlebarMetricsStore>& current,
                       const std::function<void(const ZentoUnifiedTitlebarMetrics&)>& apply);

    const ZentoUnifiedTitlebarMetrics& metrics() const { return metrics_; }
    // Emits metricsChanged only when the metrics differ.
    void setMetrics(const ZentoUnifiedTitlebarMetrics& metrics);

signals:
    void metricsChanged(const zentokit::ZentoUnifiedTitlebarMetrics& metrics);

private:
    ZentoUnifiedTitlebarMetrics metrics_;
};

} // namespace zentokit
