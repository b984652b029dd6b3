/*
 * Hands out the kit's colours as references to statics, so callers share one instance of each and
 * may keep the reference while the program runs. Surfaces, borders and text are white at different
 * opacities, so they take on the tint of whatever lies behind them. Status and accent colours are
 * given by channel instead.
 */
#include "ZentoKit/Design/ZentoGlassTokens.hpp"

namespace zentokit {

// Function-local statics: the first read builds the colour, thread-safely.
const ZentoColor& ZentoGlassTokens::surface1() {
    // The surfaces rise in opacity from 0.06 through 0.10 to 0.16, which keeps a button visible on
    // a card and an active button stronger than an idle one.
    static const ZentoColor colour = ZentoColor::white(0.06);
    return colour;
}

const ZentoColor& ZentoGlassTokens::surface2() {
    static const ZentoColor colour = ZentoColor::white(0.10);
    return colour;
}

const ZentoColor& ZentoGlassTokens::surface3() {
    static const ZentoColor colour = ZentoColor::white(0.16);
    return colour;
}

const ZentoColor& ZentoGlassTokens::borderSubtle() {
    static const ZentoColor colour = ZentoColor::white(0.14);
    return colour;
}

const ZentoColor& ZentoGlassTokens::borderStrong() {
    // Twice the opacity of the subtle border.
    static const ZentoColor colour = ZentoColor::white(0.28);
    return colour;
}

const ZentoColor& ZentoGlassTokens::textPrimary() {
    // Text steps down from 0.96 through 0.72 to 0.50; the muted step colours input placeholders.
    static const ZentoColor colour = ZentoColor::white(0.96);
    return colour;
}

const ZentoColor& ZentoGlassTokens::textSecondary() {
    static const ZentoColor colour = ZentoColor::white(0.72);
    return colour;
}

const ZentoColor& ZentoGlassTokens::textMuted() {
    static const ZentoColor colour = ZentoColor::white(0.50);
    return colour;
}

const ZentoColor& ZentoGlassTokens::success() {
    // Red, green and blue, each from 0 to 255.
    static const ZentoColor colour = ZentoColor::rgb8(62, 230, 168);
    return colour;
}

const ZentoColor& ZentoGlassTokens::warning() {
    static const ZentoColor colour = ZentoColor::rgb8(255, 184, 77);
    return colour;
}

const ZentoColor& ZentoGlassTokens::danger() {
    static const ZentoColor colour = ZentoColor::rgb8(255, 100, 124);
    return colour;
}

const ZentoColor& ZentoGlassTokens::accentViolet() {
    static const ZentoColor colour = ZentoColor::rgb8(169, 139, 255);
    return colour;
}

const ZentoColor& ZentoGlassTokens::accentCyan() {
    static const ZentoColor colour = ZentoColor::rgb8(56, 232, 255);
    return colour;
}

} // namespace zentokit
