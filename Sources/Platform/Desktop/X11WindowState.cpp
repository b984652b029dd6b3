#include "Platform/Desktop/X11WindowState.hpp"

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Platform/OperatingSystem.hpp"

namespace platform {

namespace {

struct WindowStateDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using WindowStateConnection = std::unique_ptr<xcb_connection_t, WindowStateDisconnect>;

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
const char* const kPanelStates[] = {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                    "_NET_WM_STATE_SKIP_PAGER"};

WindowStateConnection connect(int* screenNumber = nullptr) {
    WindowStateConnection connection(xcb_connect(nullptr, screenNumber));
    if (xcb_connection_has_error(connection.get())) {
        return nullptr;
    }
    return connection;
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string atomName(xcb_connection_t* connection, xcb_atom_t value) {
    ReplyPointer<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, value), nullptr), &std::free);
    if (!reply) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// The 32-bit values of a window property; empty when it is missing.
std::vector<std::uint32_t> property(xcb_connection_t* connection, std::uint32_t window, xcb_atom_t name,
                                    xcb_atom_t type) {
    const auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 1024);
    ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t rootWindow(xcb_connection_t* connection, int screenNumber) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    return screens.rem > 0 ? screens.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// ICCCM's value of WM_CHANGE_STATE that asks for a minimised window, and of
// WM_STATE for one that is.
constexpr std::uint32_t kIconicState = 3;

// A round trip, so that the requests sent have reached the server when the
// connection closes.
void syncWithServer(xcb_connection_t* connection) {
    ReplyPointer<xcb_get_input_focus_reply_t> synced(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
}

// EWMH's _NET_WM_MOVERESIZE direction for a move, and its source indication
// for a request from an ordinary application.
constexpr std::uint32_t kMoveDirection = 8;
constexpr std::uint32_t kFromApplication = 1;

} // namespace

bool X11WindowState::canMinimizeOtherApplications() {
    return !isWaylandSession() && connect() != nullptr;
}

std::vector<std::uint32_t> X11WindowState::minimizeOtherApplications() {
    if (isWaylandSession()) {
        return {};
    }
    int screenNumber = 0;
    auto connection = connect(&screenNumber);
    if (!connection) {
        return {};
    }
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = rootWindow(c, screenNumber);
    if (root == XCB_WINDOW_NONE) {
        return {};
    }
    const xcb_atom_t typeName = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t pidName = atom(c, "_NET_WM_PID");
    const xcb_atom_t stateName = atom(c, "_NET_WM_STATE");
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
    const auto ownPid = static_cast<std::uint32_t>(::getpid());

    std::vector<std::uint32_t> asked;
    for (const std::uint32_t window : property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const std::vector<std::uint32_t> pid = property(c, window, pidName, XCB_ATOM_CARDINAL);
        if (!pid.empty() && pid.front() == ownPid) {
            continue;
        }
        // The first type the window names is its preferred one.
        const std::vector<std::uint32_t> types = property(c, window, typeName, XCB_ATOM_ATOM);
        const bool isNormal = types.empty() ? property(c, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).empty()
                                            : types.front() == normal;
        if (!isNormal) {
            continue;
        }
        const std::vector<std::uint32_t> states = property(c, window, stateName, XCB_ATOM_ATOM);
        if (std::find(states.begin(), states.end(), hidden) != states.end()) {
            continue;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = changeState;
        message.data.data32[0] = kIconicState;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        asked.push_back(window);
    }
    syncWithServer(c);
    return asked;
}

int X11WindowState::restoreMinimizedWindows(const std::vector<std::uint32_t>& windows) {
    if (windows.empty() || isWaylandSession()) {
        return 0;
    }
    int screenNumber = 0;
    auto connection = connect(&screenNumber);
    if (!connection) {
        return 0;
    }
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = rootWindow(c, screenNumber);
    if (root == XCB_WINDOW_NONE) {
        return 0;
    }
    const std::vector<std::uint32_t> managed = property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    int mapped = 0;
    for (const std::uint32_t window : windows) {
        if (std::find(managed.begin(), managed.end(), window) == managed.end()) {
            continue;
        }
        const std::vector<std::uint32_t> state = property(c, window, wmState, wmState);
        if (state.empty() || state.front() != kIconicState) {
            continue;
        }
        // The window manager redirects the map of a window it manages and
        // takes it as the request to restore it.
        xcb_map_window(c, window);
        ++mapped;
    }
    syncWithServer(c);
    return mapped;
}

bool X11WindowState::markAsFloatingPanel(std::uint32_t window) {
    auto connection = connect();
    if (!connection) {
        return false;
    }
    xcb_connection_t* c = connection.get();
    const xcb_atom_t stateName = atom(c, "_NET_WM_STATE");
    std::vector<std::uint32_t> states = property(c, window, stateName, XCB_ATOM_ATOM);
    for (const char* name : kPanelStates) {
        const xcb_atom_t value = atom(c, name);
        if (std::find(states.begin(), states.end(), value) == states.end()) {
            states.push_back(value);
        }
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, stateName, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &kAllDesktops);
    // A round trip: the toolkit's own connection reads the state next.
    ReplyPointer<xcb_get_input_focus_reply_t> synced(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                                     &std::free);
    return synced != nullptr;
}

bool X11WindowState::startMove(xcb_connection_t* connection, std::uint32_t window, int rootX, int rootY) {
    // Under XWayland as well: the message goes to the X window manager the
    // compositor runs, as the toolkit's own move sends it.
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        return false;
    }
    ReplyPointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry) {
        return false;
    }
    const xcb_window_t root = geometry->root;
    const xcb_atom_t moveResize = atom(connection, "_NET_WM_MOVERESIZE");
    const std::vector<std::uint32_t> supported =
        property(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (moveResize == XCB_ATOM_NONE ||
        std::find(supported.begin(), supported.end(), moveResize) == supported.end()) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = moveResize;
    message.data.data32[0] = static_cast<std::uint32_t>(rootX);
    message.data.data32[1] = static_cast<std::uint32_t>(rootY);
    message.data.data32[2] = kMoveDirection;
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = kFromApplication;
    // The window manager grabs the pointer for the move, which fails for as
    // long as the press's own grab holds it.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

std::vector<std::string> X11WindowState::states(std::uint32_t window) {
    std::vector<std::string> names;
    if (auto connection = connect()) {
        for (std::uint32_t value : property(connection.get(), window, atom(connection.get(), "_NET_WM_STATE"),
                                            XCB_ATOM_ATOM)) {
            names.push_back(atomName(connection.get(), value));
        }
    }
    return names;
}

std::uint32_t X11WindowState::desktop(std::uint32_t window) {
    auto connection = connect();
    if (!connection) {
        return 0;
    }
    const auto values =
        property(connection.get(), window, atom(connection.get(), "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    return values.empty() ? 0 : values.front();
}

} // namespace platform
