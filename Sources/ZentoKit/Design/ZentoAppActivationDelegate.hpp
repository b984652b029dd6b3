#pragma once

#include <string>
#include <string_view>

#include "Platform/Bundle.hpp"
#include "ZentoKit/Design/ZentoApplicationDelegate.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

class QWidget;

namespace zentokit {

// Posted on the in-process notification center (no object) when the user
// asks for the program again while none of its windows is on screen; the
// host shows or re-creates its main window.
inline constexpr std::string_view zentoReopenStudioWindow = "com.kelvane.reopenStudioWindow";

// The ready-made delegate: logs one launch line, brings the main window to the
// front shortly after launch, and on a reopen request brings it back or asks
// the host for it by notification.
class ZentoAppActivationDelegate : public ZentoApplicationDelegate {
public:
    // The delay between launching and bringing the main window to the front.
    static constexpr int kActivationDelayMilliseconds = 100;

    // Names and versions come from the main bundle; tests pass their own.
    ZentoAppActivationDelegate();
    explicit ZentoAppActivationDelegate(platform::Bundle bundle);

    void applicationDidFinishLaunching() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

    // Restores, shows, raises and activates the main window: the first
    // visible normal window (not a tool panel or kit floating panel). Nothing
    // when there is none.
    static void bringStudioWindowToFront();
    // The window bringStudioWindowToFront would pick; null when none.
    static QWidget* studioWindow();

    // "CFBundleDisplayName", else "CFBundleName" (each only when a string,
    // used as it stands even when empty), else the process name.
    static std::string applicationName(const platform::Bundle& bundle);
    // "<name> v<short> (<build>) launched (<operating system>)".
    static std::string launchMessage(const std::string& name, const ZentoAppVersion& version);

private:
    platform::Bundle bundle_;
};

} // namespace zentokit
