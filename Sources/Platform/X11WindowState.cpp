/*
 * Reads and writes window manager hints on X windows, given by id, over xcb. Each public call
 * opens its own connection, turns hint names into atoms, reads or replaces the property, and
 * disconnects when the owner goes out of scope. Nothing is cached between calls, and each atom or
 * property lookup waits for the server's reply. Without a connection the results are false, an
 * empty list or 0.
 */
#include "Platform/X11WindowState.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// xcb allocates replies with malloc and leaves them to the caller, so they are released with free;
// a null reply means the request failed.
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
const char* const kPanelStates[] = {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                    "_NET_WM_STATE_SKIP_PAGER"};

// xcb_connect hands back an object even when it fails, so the error has to be asked for. The
// failed object still needs xcb_disconnect, which its owner does on the early return.
Connection connect() {
    Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get())) {
        return nullptr;
    }
    return connection;
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    // The 0 lets the server create the atom if the name has not been interned yet.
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
    // The name in the reply has no terminating zero, so its length must be passed along.
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// The 32-bit values of a window property; empty when it is missing.
std::vector<std::uint32_t> property(xcb_connection_t* connection, std::uint32_t window, xcb_atom_t name,
                                    xcb_atom_t type) {
    const auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 1024);
    ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A missing property comes back as a reply with format 0, not as an error, so both cases are
    // tested before the data is read as 32-bit values.
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: four atoms give 16, and 16 / 4 is 4 values.
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

bool X11WindowState::markAsFloatingPanel(std::uint32_t window) {
    auto connection = connect();
    if (!connection) {
        return false;
    }
    xcb_connection_t* c = connection.get();
    const xcb_atom_t stateName = atom(c, "_NET_WM_STATE");
    // The present states are read first because the replace below overwrites the whole list; those
    // already set stay, and a panel state among them is not added twice.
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
    // The server handles one connection's requests in order, so a reply here means both property
    // changes were processed before it.
    return synced != nullptr;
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
    // A missing property gives 0, which is also the number of the first desktop.
    return values.empty() ? 0 : values.front();
}

} // namespace platform
