/*
 * Draws a button for a given press amount, where 0 is released and 1 fully pressed. Fade, shrink
 * and fill are set up in turn on a saved painter, which is restored at the end.
 */
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"

#include <QPainter>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

namespace {

constexpr double kLabelOpacity = 0.9;
// A disabled button keeps its look but fades, so it reads as unavailable.
constexpr double kPrimaryDisabledOpacity = 0.5;

} // namespace

QFont ZentoPrimaryButtonStyle::font() const { return ZentoFont::system(13, ZentoFontWeight::semibold); }

void ZentoPrimaryButtonStyle::paint(QPainter& painter, const QRectF& rect, const QString& label, double pressed,
                                    bool enabled) const {
    painter.save();
    // Multiplies the opacity already set, so a painter at 0.8 draws a disabled button at 0.4.
    if (!enabled) {
        painter.setOpacity(painter.opacity() * kPrimaryDisabledOpacity);
    }
    // Half pressed gives 1 - 0.02 * 0.5 = 0.99. The two translations keep the centre fixed while
    // scaling.
    const double scale = 1.0 - (1.0 - kPressedScale) * pressed;
    const QPointF centre = rect.center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const double fillOpacity = kFillOpacity - (kFillOpacity - kPressedFillOpacity) * pressed;
    ZentoGlassShape::fill(painter, rect, cornerRadius(), toQColor(ZentoColor::white(fillOpacity)));
    paintLabel(painter, rect, label, toQColor(ZentoColor::black(kLabelOpacity)));
    painter.restore();
}

} // namespace zentokit
