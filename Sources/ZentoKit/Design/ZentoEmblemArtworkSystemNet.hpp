#pragma once

#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"
#include "ZentoKit/Design/ZentoEmblemTone.hpp"
#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

namespace zentokit {

// The emblems of the system and network applications (positions 43 to 75), this product's own among them.
struct ZentoEmblemArtworkSystemNet {
    // Draws the application's emblem and answers true for the 33 system and network
    // applications; draws nothing and answers false for every other one.
    static bool draw(ZentoAppIdentity app, ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone);
};

} // namespace zentokit
