#pragma once

namespace zentokit {

// What a kit-based GUI program hears from the launcher: the end of launching
// (once, from the event loop's first turn) and a request to reopen. Linux has
// no Dock icon to click: the host asks for a reopen when the user asks for the
// program again (a tray click, a second start). Main thread only.
class ZentoApplicationDelegate {
public:
    virtual ~ZentoApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching() {}
    // `hasVisibleWindows`: some window of the program is on screen.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        (void)hasVisibleWindows;
        return true;
    }
};

} // namespace zentokit
