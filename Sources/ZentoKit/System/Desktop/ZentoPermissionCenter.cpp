#include "ZentoKit/System/Desktop/ZentoPermissionCenter.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/Desktop/X11Session.hpp"
#include "Platform/DesktopSettingsPrograms.hpp"
#include "Platform/DetachedLaunch.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"

namespace zentokit {

namespace {

platform::DesktopSettingsPanel panelFor(ZentoSystemPermissionKind kind) {
    switch (kind) {
    case ZentoSystemPermissionKind::accessibility: return platform::DesktopSettingsPanel::accessibility;
    case ZentoSystemPermissionKind::screenRecording: return platform::DesktopSettingsPanel::screenSharing;
    case ZentoSystemPermissionKind::systemAudio: break;
    }
    return platform::DesktopSettingsPanel::sound;
}

} // namespace

bool ZentoPermissionCenter::isAccessibilityGranted(bool prompt) {
    bool granted = platform::X11Session::offersInputControl();
    if (!granted && prompt) {
        openSystemSettings(ZentoSystemPermissionKind::accessibility);
    }
    return granted;
}

bool ZentoPermissionCenter::isScreenRecordingGranted() { return platform::X11Session::allowsScreenCapture(); }

void ZentoPermissionCenter::openSystemSettings(ZentoSystemPermissionKind kind) { openSystemSettings(kind, {}); }

void ZentoPermissionCenter::openSystemSettings(ZentoSystemPermissionKind kind,
                                               const std::vector<std::string>& extraSearchDirectories) {
    for (const auto& command : platform::DesktopSettingsPrograms::commands(panelFor(kind))) {
        auto program = ZentoBinaryLocator::locate(command.program, platform::Bundle::main(), extraSearchDirectories);
        if (program) {
            // Whether the program started is not reported: the caller has no
            // better way to show the panel.
            platform::launchDetached(*program, command.arguments);
            return;
        }
    }
    // No settings program: nothing to open, as with an address that does not parse.
}

} // namespace zentokit
