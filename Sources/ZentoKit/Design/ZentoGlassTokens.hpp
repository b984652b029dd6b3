#pragma once

#include "ZentoKit/Design/ZentoColor.hpp"

namespace zentokit {

// The fixed colours of the kit's glass look: fills, hairlines, text, status
// and accents. Each is built once, on first use, and safe to read from any
// thread.
struct ZentoGlassTokens {
    ZentoGlassTokens() = delete;

    static const ZentoColor& surface1();      // card and panel fill
    static const ZentoColor& surface2();      // button and input-field fill
    static const ZentoColor& surface3();      // fill of an active button
    static const ZentoColor& borderSubtle();  // hairline borders
    static const ZentoColor& borderStrong();  // border of an active button
    static const ZentoColor& textPrimary();
    static const ZentoColor& textSecondary();
    static const ZentoColor& textMuted();
    static const ZentoColor& success();
    static const ZentoColor& warning();
    static const ZentoColor& danger();        // errors and destructive actions
    static const ZentoColor& accentViolet();
    static const ZentoColor& accentCyan();
};

} // namespace zentokit
