/*
 * Lays out the caller's content in a horizontal bar whose margins come from titlebar metrics, with
 * a drag area behind it that receives the mouse input. Metrics enter through apply(): first the
 * defaults from the constructor, later the values of the store that followTitlebarMetrics()
 * subscribes to on show and on parent change. The last metrics are kept, so a change of layout
 * direction can redo the margins without asking the store.
 */
#include "ZentoKit/Design/ZentoUnifiedHeaderBar.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "ZentoKit/Design/ZentoTitlebarMetricsStore.hpp"
#include "ZentoKit/Design/ZentoWindowButtonCluster.hpp"
#include "ZentoKit/Design/ZentoWindowDragArea.hpp"

namespace zentokit {

ZentoUnifiedHeaderBar::ZentoUnifiedHeaderBar(QWidget* content, double minHeight, double trailingPadding,
                                             double verticalPadding, QColor background, QWidget* parent)
    : QWidget(parent), trailingPadding_(trailingPadding), verticalPadding_(verticalPadding),
      background_(std::move(background)), dragArea_(new ZentoWindowDragArea(this)) {
    // At the bottom of the stacking order, so the content above it gets the mouse first.
    dragArea_->lower();
    setMinimumHeight(static_cast<int>(std::ceil(minHeight)));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    if (content != nullptr) {
        layout->addWidget(content, 0, Qt::AlignVCenter);
    }
    // Comes after the layout is installed, because apply() uses layout() without a check.
    apply(metrics_);
}

void ZentoUnifiedHeaderBar::apply(const ZentoUnifiedTitlebarMetrics& metrics) {
    metrics_ = metrics;
    // Rounded up so that a fraction never costs clearance: 92.4 gives a margin of 93.
    const int leading = static_cast<int>(std::ceil(metrics.leadingClearance));
    const int trailing = static_cast<int>(std::ceil(trailingPadding_));
    const int vertical = static_cast<int>(std::ceil(verticalPadding_));
    // Margins are not mirrored by layouts: the leading side is chosen here.
    if (layoutDirection() == Qt::RightToLeft) {
        layout()->setContentsMargins(trailing, vertical, leading, vertical);
    } else {
        layout()->setContentsMargins(leading, vertical, trailing, vertical);
    }
}

void ZentoUnifiedHeaderBar::followTitlebarMetrics() {
    ZentoTitlebarMetricsStore::follow(this, store_,
                                      [this](const ZentoUnifiedTitlebarMetrics& metrics) { apply(metrics); });
}

bool ZentoUnifiedHeaderBar::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        followTitlebarMetrics();
        // The bar goes up first and the button cluster after it; the other way round the bar would
        // cover the buttons.
        raise();
        // The window buttons float over the bar, as over the whole content.
        if (ZentoWindowButtonCluster* cluster = ZentoWindowButtonCluster::of(*window())) {
            cluster->raise();
        }
        break;
    case QEvent::LayoutDirectionChange:
        apply(metrics_);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ZentoUnifiedHeaderBar::paintEvent(QPaintEvent*) {
    if (background_.alpha() == 0) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

void ZentoUnifiedHeaderBar::resizeEvent(QResizeEvent* event) {
    // The drag area is in no layout, so its size has to follow the bar by hand.
    dragArea_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void ZentoUnifiedHeaderBar::mousePressEvent(QMouseEvent* event) {
    // A press on the bar or on content that did not take it: title-bar space.
    dragArea_->handlePress(*event);
}

void ZentoUnifiedHeaderBar::mouseMoveEvent(QMouseEvent* event) {
    dragArea_->handleMove(*event);
}

void ZentoUnifiedHeaderBar::mouseReleaseEvent(QMouseEvent* event) {
    dragArea_->handleRelease(*event);
}

void ZentoUnifiedHeaderBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click comes as this event alone.
    dragArea_->handlePress(*event);
}

} // namespace zentokit
