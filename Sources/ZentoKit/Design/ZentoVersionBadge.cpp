#include "ZentoKit/Design/ZentoVersionBadge.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

namespace {

constexpr double kFontPoints = 10;
constexpr double kHorizontalPadding = 7;
constexpr double kVerticalPadding = 2.5;

} // namespace

ZentoVersionBadge::ZentoVersionBadge(ZentoAppVersion version, bool showBuild, QWidget* parent)
    : QWidget(parent), version_(std::move(version)), showBuild_(showBuild),
      text_(QString::fromStdString(showBuild_ ? version_.detailedDisplay() : version_.tag())) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(ZentoFont::system(kFontPoints, ZentoFontWeight::semibold, ZentoFontDesign::monospaced));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ZentoVersionBadge::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 2 * kHorizontalPadding)),
            static_cast<int>(std::ceil(metrics.height() + 2 * kVerticalPadding))};
}

void ZentoVersionBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF shape = rect();
    const double radius = ZentoGlassShape::capsuleRadius(shape);
    ZentoGlassShape::fill(painter, shape, radius, toQColor(ZentoGlassTokens::surface2()));
    ZentoGlassShape::innerBorder(painter, shape, radius, toQColor(ZentoGlassTokens::borderSubtle()));
    painter.setPen(toQColor(ZentoGlassTokens::textSecondary()));
    painter.setFont(font());
    painter.drawText(shape.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding),
                     Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace zentokit
