#pragma once

#include <QObject>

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

    const ZentoUnifiedTitlebarMetrics& metrics() const { return metrics_; }
    // Emits metricsChanged only when the metrics differ.
    void setMetrics(const ZentoUnifiedTitlebarMetrics& metrics);

signals:
    void metricsChanged(const zentokit::ZentoUnifiedTitlebarMetrics& metrics);

private:
    ZentoUnifiedTitlebarMetrics metrics_;
};

} // namespace zentokit
