#pragma once

#include <optional>
#include <vector>

#include "ZentoKit/Design/ZentoItemListLayout.hpp"

#include <QLayout>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace zentokit {

// The kit's wrapping row: children at their ideal sizes, left to right, a new
// line whenever the next child would pass the available width, like words in
// a paragraph. Children are top-aligned on their line and never stretched.
class ZentoFlowLayout : public ZentoItemListLayout {
    Q_OBJECT

public:
    explicit ZentoFlowLayout(double spacing = 8, double lineSpacing = 8, QWidget* parent = nullptr);

    // Horizontal gap between neighbours on a line, and vertical gap between lines.
    double itemSpacing() const { return spacing_; }
    void setItemSpacing(double spacing);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double lineSpacing);

    // The size pass: the container's size for a proposed width (none = as wide
    // as the widest line). A finite width is reported whole; the size pass
    // wraps without tolerance.
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth,
                               double spacing, double lineSpacing);
    // The placement pass: each child's top-leading corner inside `bounds`. A
    // child wraps only when it would pass the right edge by more than 0.5; the
    // first child of a line stays on it however wide.
    static std::vector<QPointF> placeSubviews(const QRectF& bounds, const std::vector<QSizeF>& sizes,
                                              double spacing, double lineSpacing);

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> visibleItems() const;
    static std::vector<QSizeF> idealSizes(const std::vector<QLayoutItem*>& items);

    double spacing_;
    double lineSpacing_;
};

} // namespace zentokit
