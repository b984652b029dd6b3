#pragma once

#include "ZentoKit/System/ZentoSystemPermissionKind.hpp"

#include <string>
#include <vector>

namespace zentokit {

// Whether this process may observe input and capture the screen, and the way
// to the settings that decide it. Every answer is taken at the time of the call.
//
// On an X session any client may do both, so the checks ask the display
// itself; under a Wayland session (XWayland's display notwithstanding) and
// without a display both answer false: there, the compositor grants such
// access per request, through its portals, and the prompt opens the settings
// panel.
struct ZentoPermissionCenter {
    // The X display offers the XTEST extension. With `prompt` true and the
    // answer false, the accessibility settings panel is opened (there is no
    // system request to show); the answer is still returned at once.
    static bool isAccessibilityGranted(bool prompt);
    // A 1 x 1 capture of the root window succeeds; never prompts.
    static bool isScreenRecordingGranted();

    // Opens the desktop's settings panel for the kind: GNOME Settings
    // (accessibility, sharing or sound panel), else KDE's System Settings,
    // found by the executable locator (`extraSearchDirectories` first) and
    // started without waiting for it. Nothing happens when neither is found.
    static void openSystemSettings(ZentoSystemPermissionKind kind);
    static void openSystemSettings(ZentoSystemPermissionKind kind,
                                   const std::vector<std::string>& extraSearchDirectories);
};

} // namespace zentokit
