#pragma once

#include <QPointer>
#include <QWidget>

#include "ZentoKit/Design/ZentoUnifiedTitlebarMetrics.hpp"

namespace zentokit {

class ZentoTitlebarMetricsStore;

// Holds a full-height sidebar's content below the window buttons: its top
// margin is `extraTop` plus the window's sidebarTopClearance, following the
// window's metrics store.
class ZentoSidebarTitlebarClearance : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    explicit ZentoSidebarTitlebarClearance(QWidget* content, double extraTop = 0, QWidget* parent = nullptr);

    const ZentoUnifiedTitlebarMetrics& metrics() const { return metrics_; }

    // Follows the metrics store of the window it is in, when there is one
    // now; done on its own whenever it is shown or moved to another parent.
    void followTitlebarMetrics();

protected:
    bool event(QEvent* event) override;

private:
    void apply(const ZentoUnifiedTitlebarMetrics& metrics);

    double extraTop_;
    ZentoUnifiedTitlebarMetrics metrics_;
    QPointer<ZentoTitlebarMetricsStore> store_;
};

} // namespace zentokit
