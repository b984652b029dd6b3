#pragma once

#include <string>

namespace platform {

// What the desktop does when the user double-clicks a window's title bar:
// "Maximize", "Minimize" or "None". Read from GNOME's
// org.gnome.desktop.wm.preferences action-double-click-titlebar through the
// `gsettings` found on PATH: "minimize" is "Minimize"; "none", "lower" and
// "menu" are "None"; anything else is "Maximize". Without `gsettings`, or
// when it fails, the answer is "Maximize". Blocks while `gsettings` runs.
std::string titlebarDoubleClickAction();

// The mapping above, from `gsettings` output ("'toggle-maximize'\n").
std::string titlebarDoubleClickActionFromSetting(const std::string& gsettingsOutput);

} // namespace platform
