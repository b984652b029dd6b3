#include "Platform/DesktopSettingsPrograms.hpp"

#include <cstdlib>
#include <sstream>

namespace platform {

namespace {

bool isKDESession() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::istringstream names(desktops != nullptr ? desktops : "");
    for (std::string name; std::getline(names, name, ':');) {
        if (name == "KDE") {
            return true;
        }
    }
    return false;
}

DesktopSettingsCommand gnome(DesktopSettingsPanel panel) {
    switch (panel) {
    case DesktopSettingsPanel::accessibility: return {"gnome-control-center", {"universal-access"}};
    case DesktopSettingsPanel::screenSharing: return {"gnome-control-center", {"sharing"}};
    case DesktopSettingsPanel::sound: break;
    }
    return {"gnome-control-center", {"sound"}};
}

DesktopSettingsCommand kde(DesktopSettingsPanel panel) {
    switch (panel) {
    case DesktopSettingsPanel::accessibility: return {"systemsettings", {"kcm_access"}};
    case DesktopSettingsPanel::screenSharing: return {"systemsettings", {}};
    case DesktopSettingsPanel::sound: break;
    }
    return {"systemsettings", {"kcm_pulseaudio"}};
}

} // namespace

std::vector<DesktopSettingsCommand> DesktopSettingsPrograms::commands(DesktopSettingsPanel panel) {
    if (isKDESession()) {
        return {kde(panel), gnome(panel)};
    }
    return {gnome(panel), kde(panel)};
}

} // namespace platform
