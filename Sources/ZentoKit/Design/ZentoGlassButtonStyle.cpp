/*
 * Paints a button as fill, inner border and label, in that order, all under one opacity. The
 * active flag chooses only the fill and border tokens. The painter's state is saved first and
 * restored last, so the lowered opacity does not reach what the caller draws next.
 */
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"

#include <QPainter>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

namespace {

// A disabled button keeps its look but fades, so it reads as unavailable.
constexpr double kDisabledOpacity = 0.5;

} // namespace

QFont ZentoGlassButtonStyle::font() const { return ZentoFont::system(12.5, ZentoFontWeight::medium); }

void ZentoGlassButtonStyle::paint(QPainter& painter, const QRectF& rect, const QString& label, double pressed,
                                  bool enabled) const {
    painter.save();
    // The factors multiply with the opacity the painter arrives with. From 1.0, a button both
    // disabled and pressed is drawn at 0.5 * 0.78 = 0.39.
    double opacity = painter.opacity();
    if (!enabled) {
        opacity *= kDisabledOpacity;
    }
    // Any value above 0 gives the full fade: 0.1 looks the same as 1.
    if (pressed > 0) {
        opacity *= kPressedOpacity;
    }
    painter.setOpacity(opacity);
    const ZentoColor& fill = isActive_ ? ZentoGlassTokens::surface3() : ZentoGlassTokens::surface2();
    const ZentoColor& border = isActive_ ? ZentoGlassTokens::borderStrong() : ZentoGlassTokens::borderSubtle();
    ZentoGlassShape::fill(painter, rect, cornerRadius(), toQColor(fill));
    ZentoGlassShape::innerBorder(painter, rect, cornerRadius(), toQColor(border));
    paintLabel(painter, rect, label, toQColor(ZentoGlassTokens::textPrimary()));
    painter.restore();
}

} // namespace zentokit
