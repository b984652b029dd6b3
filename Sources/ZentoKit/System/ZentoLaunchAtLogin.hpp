#pragma once

namespace zentokit {

// Starting the running application at login, through an XDG autostart entry
// named after the application id (the bundle identifier) that starts this
// executable. There is no "requires approval" state on Linux.
struct ZentoLaunchAtLogin {
    // The entry exists, is not hidden or switched off, and starts this executable.
    static bool isEnabled();
    // Writes (true) or removes (false) the entry; false when that fails.
    static bool setEnabled(bool enabled);
};

} // namespace zentokit
