#pragma once

#include <QColor>

#include "ZentoKit/Design/ZentoFlatPaint.hpp"

namespace zentokit {

// The colour scheme of one emblem drawing. In white-glass mode (the
// monochrome white rendering every emblem image uses) light details are
// punched out of the shapes; in flat mode they are painted in a light colour.
struct ZentoEmblemTone {
    QColor primaryColor;
    QColor accentColor;
    bool isWhiteGlass = false;

    // White at 0.98 with an accent of white at 0.72.
    static const ZentoEmblemTone& whiteGlass();
    static ZentoEmblemTone flatLight(const QColor& primary, const QColor& accent);
    // (238, 241, 247): what flat mode paints where white glass punches a hole.
    static QColor lightColour();

    ZentoFlatPaint primary() const;
    ZentoFlatPaint accent() const;
    ZentoFlatPaint mid() const;
    ZentoFlatPaint soft() const;
    ZentoFlatPaint stroke() const;
    ZentoFlatPaint primaryAlpha(double alpha) const;
    ZentoFlatPaint accentAlpha(double alpha) const;
    // A detail on top of the primary ink: a hole never weaker than 0.55 in
    // white-glass mode, the light colour at `alpha` in flat mode.
    ZentoFlatPaint cutout(double alpha) const;
    ZentoFlatPaint onPrimaryAccent() const;
};

} // namespace zentokit
