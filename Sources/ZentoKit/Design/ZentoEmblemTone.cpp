/*
 * Turns a tone's two colours and its mode flag into the paints that emblem drawings ask for.
 * Full-strength paints use a colour as it stands; weaker ones go through withAlpha(), which
 * replaces the colour's alpha instead of multiplying it. The mode flag picks some of the strengths
 * and decides whether a detail becomes a hole or a painted colour.
 */
#include "ZentoKit/Design/ZentoEmblemTone.hpp"

#include <algorithm>

namespace zentokit {

namespace {

// A copy of the colour with its alpha replaced; the colour itself when no
// such copy can be made.
QColor withAlpha(const QColor& colour, double alpha) {
    if (!colour.isValid()) {
        return colour;
    }
    QColor copy = colour;
    copy.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return copy;
}

} // namespace

const ZentoEmblemTone& ZentoEmblemTone::whiteGlass() {
    static const ZentoEmblemTone tone{QColor::fromRgbF(1, 1, 1, 0.98f), QColor::fromRgbF(1, 1, 1, 0.72f), true};
    return tone;
}

ZentoEmblemTone ZentoEmblemTone::flatLight(const QColor& primary, const QColor& accent) {
    return ZentoEmblemTone{primary, accent, false};
}

QColor ZentoEmblemTone::lightColour() { return QColor(238, 241, 247); }

ZentoFlatPaint ZentoEmblemTone::primary() const { return ZentoFlatPaint::color(primaryColor); }

ZentoFlatPaint ZentoEmblemTone::accent() const { return ZentoFlatPaint::color(accentColor); }

ZentoFlatPaint ZentoEmblemTone::mid() const { return primaryAlpha(0.46); }

ZentoFlatPaint ZentoEmblemTone::soft() const { return primaryAlpha(isWhiteGlass ? 0.16 : 0.11); }

ZentoFlatPaint ZentoEmblemTone::stroke() const { return primaryAlpha(isWhiteGlass ? 0.42 : 0.28); }

ZentoFlatPaint ZentoEmblemTone::primaryAlpha(double alpha) const {
    return ZentoFlatPaint::color(withAlpha(primaryColor, alpha));
}

ZentoFlatPaint ZentoEmblemTone::accentAlpha(double alpha) const {
    return ZentoFlatPaint::color(withAlpha(accentColor, alpha));
}

ZentoFlatPaint ZentoEmblemTone::cutout(double alpha) const {
    if (isWhiteGlass) {
        // The hole is made 15 % stronger and kept between 0.55 and 1: alpha 0.4 gives 0.46 and is
        // raised to 0.55, 0.6 gives 0.69, and 0.9 gives 1.035 and is cut to 1.
        return ZentoFlatPaint::cutout(std::min(std::max(alpha * 1.15, 0.55), 1.0));
    }
    return ZentoFlatPaint::color(withAlpha(lightColour(), alpha));
}

ZentoFlatPaint ZentoEmblemTone::onPrimaryAccent() const {
    return isWhiteGlass ? ZentoFlatPaint::cutout(0.86) : accent();
}

} // namespace zentokit
