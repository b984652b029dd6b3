#pragma once

#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"
#include "ZentoKit/Design/ZentoEmblemTone.hpp"
#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

namespace zentokit {

// The emblems of the productivity applications (positions 0 to 26).
struct ZentoEmblemArtworkProductivity {
    // Draws the application's emblem and answers true for the 27 productivity
    // applications; draws nothing and answers false for every other one.
    static bool draw(ZentoAppIdentity app, ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone);
};

} // namespace zentokit
