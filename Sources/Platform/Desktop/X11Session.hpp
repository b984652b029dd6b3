#pragma once

namespace platform {

// What an X session lets this process do. Each answer opens a fresh
// connection to $DISPLAY; without one (unset, or a Wayland-only session)
// every answer is false. Under a Wayland session every answer is false as
// well, whatever XWayland allows its own clients: the compositor grants input
// and screen access only through its portals, per request.
struct X11Session {
    // The display offers the XTEST extension: any X client there may observe
    // and synthesise input.
    static bool offersInputControl();
    // A 1 x 1 GetImage of the root window succeeds.
    static bool allowsScreenCapture();
    // A system tray of the XEmbed kind runs: some client owns the screen's
    // "_NET_SYSTEM_TRAY_S<n>" selection.
    static bool hasXEmbedSystemTray();
};

} // namespace platform
