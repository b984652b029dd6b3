#include "Platform/Desktop/X11Session.hpp"

#include "Platform/OperatingSystem.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace platform {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Absent without a usable display, and under a Wayland session.
Connection connect(int& screenNumber) {
    if (isWaylandSession()) {
        return nullptr;
    }
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get())) {
        return nullptr;
    }
    return connection;
}

} // namespace

bool X11Session::offersInputControl() {
    int screenNumber = 0;
    auto connection = connect(screenNumber);
    if (!connection) {
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get(), &xcb_test_id);
    return extension != nullptr && extension->present != 0;
}

bool X11Session::allowsScreenCapture() {
    int screenNumber = 0;
    auto connection = connect(screenNumber);
    if (!connection) {
        return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    auto cookie =
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, 0, 0, 1, 1, ~0u);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection.get(), cookie, &error);
    bool captured = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return captured;
}

bool X11Session::hasXEmbedSystemTray() {
    int screenNumber = 0;
    auto connection = connect(screenNumber);
    if (!connection) {
        return false;
    }
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection.get(), xcb_intern_atom(connection.get(), 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (atom == nullptr) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) {
        return false; // nobody ever named it: no tray
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace platform
