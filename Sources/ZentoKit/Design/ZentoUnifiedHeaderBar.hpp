#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "ZentoKit/Design/ZentoUnifiedTitlebarMetrics.hpp"

namespace zentokit {

class ZentoTitlebarMetricsStore;
class ZentoWindowDragArea;

// A header bar drawn in a kit-drawn title bar: its content starts after the
// window buttons (the window's leadingClearance, following its metrics
// store), with the given trailing and vertical paddings, at least `minHeight`
// tall, over `background`. Presses its controls do not take move the window,
// as on a title bar. It stays above its siblings.
class ZentoUnifiedHeaderBar : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    explicit ZentoUnifiedHeaderBar(QWidget* content, double minHeight = ZentoUnifiedTitlebarMetrics::standardHeight,
                                   double trailingPadding = 16, double verticalPadding = 8,
                                   QColor background = Qt::transparent, QWidget* parent = nullptr);

    const ZentoUnifiedTitlebarMetrics& metrics() const { return metrics_; }
    ZentoWindowDragArea* dragArea() const { return dragArea_; }

    // Follows the metrics store of the window it is in, when there is one
    // now; done on its own whenever it is shown or moved to another parent.
    void followTitlebarMetrics();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void apply(const ZentoUnifiedTitlebarMetrics& metrics);

    double trailingPadding_;
    double verticalPadding_;
    QColor background_;
    ZentoWindowDragArea* dragArea_;
    ZentoUnifiedTitlebarMetrics metrics_;
    QPointer<ZentoTitlebarMetricsStore> store_;
};

} // namespace zentokit
