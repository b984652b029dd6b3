#pragma once

#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"
#include "ZentoKit/Design/ZentoEmblemTone.hpp"

namespace zentokit {

// Clears everything drawn so far inside the shape, so that the shape drawn
// next stands apart by a transparent margin. White-glass mode only: flat mode
// skips the step altogether.
inline void knockOut(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone, const QPainterPath& shape) {
    if (tone.isWhiteGlass) {
        canvas.fill(shape, ZentoFlatPaint::cutout(1));
    }
}

// One paint in white-glass mode, another in flat mode.
inline ZentoFlatPaint byMode(const ZentoEmblemTone& tone, const ZentoFlatPaint& whiteGlass,
                             const ZentoFlatPaint& flat) {
    return tone.isWhiteGlass ? whiteGlass : flat;
}

} // namespace zentokit
