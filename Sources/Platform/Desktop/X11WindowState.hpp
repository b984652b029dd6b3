#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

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

    // Whether the other programs' windows can be minimised from here: an
    // X11 session (under Wayland no client may touch another's windows, and
    // XWayland's display holds only some of them) with a display to reach.
    static bool canMinimizeOtherApplications();
    // Minimises the normal windows of every other program through the window
    // manager's standard protocol: each window on the root's
    // _NET_CLIENT_LIST whose _NET_WM_WINDOW_TYPE is normal (or, without a
    // type, which is transient for no window), whose _NET_WM_PID is not this
    // process and which is not hidden already gets a WM_CHANGE_STATE client
    // message asking for IconicState. Panels, docks, dialogs and the
    // desktop stay. Gives the windows asked; none without a display.
    static std::vector<std::uint32_t> minimizeOtherApplications();
    // Shows again windows that minimizeOtherApplications minimised: each one
    // still managed (on _NET_CLIENT_LIST) and still minimised (WM_STATE
    // IconicState) is mapped, which ICCCM makes the way from Iconic to
    // Normal; the window manager restores it. Windows the user restored or
    // closed meanwhile are left alone. Gives the number mapped.
    static int restoreMinimizedWindows(const std::vector<std::uint32_t>& windows);

    // Hands a window to the window manager's interactive move, anchored at
    // the point where the pointer was pressed (`rootX`, `rootY`, in root
    // window pixels), so that this point stays under the pointer however far
    // the pointer went before the move started. Sends EWMH's
    // _NET_WM_MOVERESIZE for a move with button 1 after giving up the
    // pointer grab the press left with `connection`, the toolkit's own
    // connection, which is the only one that may release it. False, sending
    // nothing, when the window manager does not list _NET_WM_MOVERESIZE in
    // _NET_SUPPORTED.
    static bool startMove(xcb_connection_t* connection, std::uint32_t window, int rootX, int rootY);

    // The atom names in the window's _NET_WM_STATE; empty without one.
    static std::vector<std::string> states(std::uint32_t window);
    // The window's _NET_WM_DESKTOP; 0xFFFFFFFF is every desktop.
    static std::uint32_t desktop(std::uint32_t window);
};

} // namespace platform
