#pragma once

#include <string>
#include <vector>

namespace platform {

// Panels of the desktop's own settings program.
enum class DesktopSettingsPanel { accessibility, screenSharing, sound };

struct DesktopSettingsCommand {
    std::string program; // a name to look up, never a path
    std::vector<std::string> arguments;

    bool operator==(const DesktopSettingsCommand&) const = default;
};

// The settings programs that can show a panel, in order of preference: GNOME
// Settings (the panel names of GNOME 43), then KDE's System Settings (its
// modules of Plasma 5.27; it has no screen-sharing module, so that opens its
// main window). A KDE session ($XDG_CURRENT_DESKTOP) prefers KDE's program.
struct DesktopSettingsPrograms {
    static std::vector<DesktopSettingsCommand> commands(DesktopSettingsPanel panel);
};

} // namespace platform
