/*
 * Draws a version text inside a glass capsule. The constructor settles the text and the font once,
 * sizeHint measures that text and adds the padding on both sides, and paintEvent fills the
 * capsule, draws its inner border and centres the text inside the same padding, so measuring and
 * painting have to stay in step.
 */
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

constexpr double kVersionBadgeFontPoints = 10;
constexpr double kVersionBadgeHorizontalPadding = 7;
constexpr double kVersionBadgeVerticalPadding = 2.5;

} // namespace

// Members initialise in declaration order, so text_ reads version_ and showBuild_ after they are
// set; the version parameter has already been moved from by then.
ZentoVersionBadge::ZentoVersionBadge(ZentoAppVersion version, bool showBuild, QWidget* parent)
    : QWidget(parent), version_(std::move(version)), showBuild_(showBuild),
      text_(QString::fromStdString(showBuild_ ? version_.detailedDisplay() : version_.tag())) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(
        ZentoFont::system(kVersionBadgeFontPoints, ZentoFontWeight::semibold, ZentoFontDesign::monospaced));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Rounded up so that a fractional length is not cut: an advance of 41.3 plus 2 × 7 gives 55.3 and
// becomes 56 pixels.
QSize ZentoVersionBadge::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {
        static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 2 * kVersionBadgeHorizontalPadding)),
        static_cast<int>(std::ceil(metrics.height() + 2 * kVersionBadgeVerticalPadding))};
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
    painter.drawText(shape.adjusted(kVersionBadgeHorizontalPadding, kVersionBadgeVerticalPadding, -kVersionBadgeHorizontalPadding, -kVersionBadgeVerticalPadding),
                     Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace zentokit
