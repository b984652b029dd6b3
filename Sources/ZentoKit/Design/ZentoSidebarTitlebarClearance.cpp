/*
 * Keeps a sidebar's content below the titlebar by adjusting the top margin of a layout. The
 * constructor applies default metrics, then the followed store supplies new ones through the same
 * apply step.
 */
#include "ZentoKit/Design/ZentoSidebarTitlebarClearance.hpp"

#include <cmath>

#include <QEvent>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoTitlebarMetricsStore.hpp"

namespace zentokit {

ZentoSidebarTitlebarClearance::ZentoSidebarTitlebarClearance(QWidget* content, double extraTop, QWidget* parent)
    : QWidget(parent), extraTop_(extraTop) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (content != nullptr) {
        layout->addWidget(content);
    }
    apply(metrics_);
}

void ZentoSidebarTitlebarClearance::apply(const ZentoUnifiedTitlebarMetrics& metrics) {
    metrics_ = metrics;
    // Rounds up because margins are whole pixels: 10 + 28.5 gives 39, never less than the
    // clearance asked for.
    layout()->setContentsMargins(0, static_cast<int>(std::ceil(extraTop_ + metrics.sidebarTopClearance)), 0, 0);
}

void ZentoSidebarTitlebarClearance::followTitlebarMetrics() {
    ZentoTitlebarMetricsStore::follow(this, store_,
                                      [this](const ZentoUnifiedTitlebarMetrics& metrics) { apply(metrics); });
}

bool ZentoSidebarTitlebarClearance::event(QEvent* event) {
    // A new parent can mean another window and so another store.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        followTitlebarMetrics();
    }
    return QWidget::event(event);
}

} // namespace zentokit
