#pragma once

#include <string>

namespace platform {

// Whether the running kernel is Linux (asked of the kernel, not of the build),
// for the few places that pick a backend per system at run time.
bool isRunningOnLinux();

// Whether the program runs with the administrator's rights (effective user 0).
bool isRunningAsAdministrator();

// Whether the user sits at a graphical session (DISPLAY or WAYLAND_DISPLAY is
// set), where a graphical prompt can ask for the administrator's password.
bool hasGraphicalSession();

// Whether the desktop session is a Wayland one (WAYLAND_DISPLAY is set, or
// XDG_SESSION_TYPE is "wayland"). An X display there is XWayland's, which
// sees only the X clients: key grabs and screen reads on it do not reach the
// session.
bool isWaylandSession();

// The login name of the user running the program, from the password
// database, else $USER; empty when neither knows it.
std::string currentUserName();

} // namespace platform
