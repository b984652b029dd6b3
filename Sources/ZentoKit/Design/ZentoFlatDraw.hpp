#pragma once

#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"
#include "ZentoKit/Design/ZentoEmblemTone.hpp"

namespace zentokit {

// Shapes several emblem drawings share, in design units.
struct ZentoFlatDraw {
    // A monitor: a soft screen with a primary rim, and a stand bar below it.
    static void displayFrame(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone);
    // A document with a folded top-right corner.
    static void foldedSheet(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone);
    // A shield in two halves, the left primary and the right at 0.46.
    static void splitShield(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone);
};

} // namespace zentokit
