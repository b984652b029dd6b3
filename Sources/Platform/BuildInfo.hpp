#pragma once

#include <string_view>

namespace platform {

// The version and build number compiled in by CMake: `project(VERSION ...)` and
// the `ZENTOQUARN_BUILD` cache variable. They stand in for a bundle's Info.plist.
struct BuildInfo {
    static std::string_view version();
    static std::string_view build();
    // The application id shared by the command line and the host (the bundle
    // identifier of a macOS application); it names the user-defaults file.
    static std::string_view bundleIdentifier();
    // The source tree this binary was built from (useful only to development builds).
    static std::string_view sourceDirectory();
    static bool isReleaseBuild();
};

} // namespace platform
