#pragma once

#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"
#include "ZentoKit/Design/ZentoEmblemTone.hpp"
#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

namespace zentokit {

// The emblems of the media applications (positions 27 to 42), except the
// screen recorder `zentoKanvi`, which the emblem renderer draws itself.
struct ZentoEmblemArtworkMedia {
    // Draws the application's emblem and answers true for the fifteen
    // applications this family draws; false, with nothing drawn, otherwise.
    static bool draw(ZentoAppIdentity app, ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone);
};

} // namespace zentokit
