#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The window manager hints (EWMH) of this program's own X windows. Each call
// opens a fresh connection to $DISPLAY; without one every call does nothing.
struct X11WindowState {
    // Marks a window about to be shown (unmapped) as a floating panel: on
    // every virtual desktop, above other windows (full-screen ones too), and
    // in no task bar or pager: _NET_WM_STATE_STICKY, _NET_WM_STATE_ABOVE,
    // _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER merged into its
    // _NET_WM_STATE, and _NET_WM_DESKTOP set to all desktops. The server has
    // them when the call returns. False without a display.
    static bool markAsFloatingPanel(std::uint32_t window);

    // The atom names in the window's _NET_WM_STATE; empty without one.
    static std::vector<std::string> states(std::uint32_t window);
    // The window's _NET_WM_DESKTOP; 0xFFFFFFFF is every desktop.
    static std::uint32_t desktop(std::uint32_t window);
};

} // namespace platform
