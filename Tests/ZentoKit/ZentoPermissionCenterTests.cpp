#include "ZentoKit/System/Desktop/ZentoPermissionCenter.hpp"

#include "Support/XvfbServer.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using zentokit::ZentoPermissionCenter;
using zentokit::ZentoSystemPermissionKind;

namespace {

// Stand-ins for the desktops' settings programs that write their arguments,
// one a line, to `<program>.args` once they ran.
class SettingsStubs {
public:
    SettingsStubs() {
        for (const char* program : {"gnome-control-center", "systemsettings"}) {
            auto record = (dir_ / (std::string(program) + ".args")).string();
            zentotest::writeFile(bin() / program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                      record + ".tmp'\n/bin/mv '" + record + ".tmp' '" + record +
                                                      "'\n");
            std::filesystem::permissions(bin() / program, std::filesystem::perms::owner_all);
        }
    }

    std::filesystem::path bin() const { return dir_ / "bin"; }
    std::vector<std::string> searchFolders() const { return {bin().string()}; }

    // The arguments the program was started with; absent when it was not.
    std::optional<std::string> waitForArguments(const std::string& program) {
        auto record = dir_ / (program + ".args");
        for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!std::filesystem::exists(record)) {
            return std::nullopt;
        }
        auto arguments = zentotest::readFile(record);
        std::filesystem::remove(record);
        return arguments;
    }

    bool ran(const std::string& program) const { return std::filesystem::exists(dir_ / (program + ".args")); }

private:
    zentotest::TempDir dir_;
};

bool desktopSettingsInstalled() {
    for (const auto& folder : zentokit::ZentoBinaryLocator::standardSearchDirectories()) {
        for (const char* program : {"gnome-control-center", "systemsettings"}) {
            if (zentokit::ZentoBinaryLocator::isExecutableFile(folder / program)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(ZentoPermissionCenter, AnXDisplayGrantsInputAndScreenAccess) {
    std::unique_ptr<zentotest::XvfbServer> xvfb;
    ZENTO_START_XVFB(xvfb);
    EXPECT_TRUE(ZentoPermissionCenter::isAccessibilityGranted(false));
    EXPECT_TRUE(ZentoPermissionCenter::isScreenRecordingGranted());
}

TEST(ZentoPermissionCenter, WithoutADisplayNothingIsGrantedAndThePromptOpensTheAccessibilityPanel) {
    if (desktopSettingsInstalled()) {
        GTEST_SKIP() << "a real settings program is installed and would open";
    }
    SettingsStubs stubs;
    zentotest::ScopedEnvironment environment({{"DISPLAY", std::nullopt},
                                              {"WAYLAND_DISPLAY", std::nullopt},
                                              {"XDG_CURRENT_DESKTOP", "GNOME"},
                                              {"PATH", stubs.bin().string()}});
    EXPECT_FALSE(ZentoPermissionCenter::isScreenRecordingGranted());
    EXPECT_FALSE(ZentoPermissionCenter::isAccessibilityGranted(false));
    EXPECT_FALSE(ZentoPermissionCenter::isAccessibilityGranted(true));
    EXPECT_EQ(stubs.waitForArguments("gnome-control-center"), "universal-access\n");
    EXPECT_FALSE(stubs.ran("systemsettings"));
}

TEST(ZentoPermissionCenter, UnderWaylandNothingIsGrantedWhateverXWaylandAllows) {
    if (desktopSettingsInstalled()) {
        GTEST_SKIP() << "a real settings program is installed and would open";
    }
    std::unique_ptr<zentotest::XvfbServer> xvfb; // stands in for XWayland's display
    ZENTO_START_XVFB(xvfb);
    SettingsStubs stubs;
    const std::map<std::string, std::optional<std::string>> sessions[] = {
        {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", std::nullopt}},
        {{"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "wayland"}},
    };
    for (const auto& session : sessions) {
        zentotest::ScopedEnvironment environment(session);
        zentotest::ScopedEnvironment desktop(
            {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"PATH", stubs.bin().string()}});
        EXPECT_FALSE(ZentoPermissionCenter::isScreenRecordingGranted());
        EXPECT_FALSE(ZentoPermissionCenter::isAccessibilityGranted(true));
        EXPECT_EQ(stubs.waitForArguments("gnome-control-center"), "universal-access\n");
    }
}

TEST(ZentoPermissionCenter, OpensTheDesktopsPanelForEachKind) {
    SettingsStubs stubs;
    struct Case {
        const char* desktop;
        ZentoSystemPermissionKind kind;
        const char* program;
        const char* arguments;
    };
    const Case cases[] = {
        {"GNOME", ZentoSystemPermissionKind::accessibility, "gnome-control-center", "universal-access\n"},
        {"ubuntu:GNOME", ZentoSystemPermissionKind::screenRecording, "gnome-control-center", "sharing\n"},
        {"GNOME", ZentoSystemPermissionKind::systemAudio, "gnome-control-center", "sound\n"},
        {"KDE", ZentoSystemPermissionKind::accessibility, "systemsettings", "kcm_access\n"},
        {"KDE", ZentoSystemPermissionKind::screenRecording, "systemsettings", ""},
        {"KDE", ZentoSystemPermissionKind::systemAudio, "systemsettings", "kcm_pulseaudio\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + std::string(zentokit::rawValue(c.kind)));
        zentotest::ScopedEnvironment desktop({{"XDG_CURRENT_DESKTOP", std::string(c.desktop)}});
        ZentoPermissionCenter::openSystemSettings(c.kind, stubs.searchFolders());
        EXPECT_EQ(stubs.waitForArguments(c.program), c.arguments);
    }

    // Only KDE's program installed: a GNOME session still gets a panel.
    std::filesystem::remove(stubs.bin() / "gnome-control-center");
    zentotest::ScopedEnvironment gnome({{"XDG_CURRENT_DESKTOP", std::string("GNOME")}});
    ZentoPermissionCenter::openSystemSettings(ZentoSystemPermissionKind::systemAudio, stubs.searchFolders());
    EXPECT_EQ(stubs.waitForArguments("systemsettings"), "kcm_pulseaudio\n");
}

TEST(ZentoPermissionCenter, NoSettingsProgramOpensNothing) {
    if (desktopSettingsInstalled()) {
        GTEST_SKIP() << "a real settings program is installed and would open";
    }
    zentotest::TempDir empty;
    zentotest::ScopedEnvironment environment({{"PATH", empty.path().string()}});
    for (auto kind : zentokit::kAllSystemPermissionKinds) {
        ZentoPermissionCenter::openSystemSettings(kind, {empty.path().string()});
    }
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

TEST(ZentoSystemPermissionKind, RawValuesAndPanesOfTheKinds) {
    for (auto kind : zentokit::kAllSystemPermissionKinds) {
        EXPECT_EQ(zentokit::systemPermissionKindFromRawValue(zentokit::rawValue(kind)), kind);
    }
    EXPECT_EQ(zentokit::rawValue(ZentoSystemPermissionKind::screenRecording), "screenRecording");
    EXPECT_EQ(zentokit::systemPermissionKindFromRawValue("ScreenRecording"), std::nullopt);
    EXPECT_EQ(zentokit::settingsURL(ZentoSystemPermissionKind::systemAudio),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture");
}
