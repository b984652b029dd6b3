#pragma once

#include <optional>
#include <string>

#include "ZentoKit/Utilities/ZentoSemVer.hpp"

namespace platform {
class Bundle;
}

namespace zentokit {

// The running application's marketing version and build number.
struct ZentoAppVersion {
    std::string shortVersion;
    std::string buildNumber;

    // Reads "CFBundleShortVersionString" and "CFBundleVersion" from the bundle;
    // a value that is missing, not a string or blank takes its fallback.
    static ZentoAppVersion current(const platform::Bundle& bundle, const std::string& fallbackVersion,
                                   const std::string& fallbackBuild);

    std::string tag() const { return "v" + shortVersion; }
    std::string detailedDisplay() const { return "v" + shortVersion + " (" + buildNumber + ")"; }
    std::optional<ZentoSemVer> semVer() const { return ZentoSemVer::parsing(shortVersion); }

    bool operator==(const ZentoAppVersion&) const = default;
};

} // namespace zentokit
