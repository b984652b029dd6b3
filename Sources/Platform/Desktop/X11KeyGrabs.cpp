#include "Platform/Desktop/X11KeyGrabs.hpp"

#include "Platform/X11KeyMapping.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Each combination is grabbed also with Caps Lock and Num Lock on, which the
// X server otherwise counts as modifiers held.
constexpr std::uint16_t kLockVariants[] = {0, x11modifier::lock, x11modifier::mod2,
                                           x11modifier::lock | x11modifier::mod2};
constexpr std::uint16_t kModifierBits = 0xFF;

struct KeySymbolsFree {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

} // namespace

std::unique_ptr<X11KeyGrabs> X11KeyGrabs::connect(PressHandler onPress) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (screens.rem == 0 || wake < 0) {
        if (wake >= 0) {
            ::close(wake);
        }
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11KeyGrabs>(new X11KeyGrabs(connection, screens.data->root, wake, std::move(onPress)));
}

X11KeyGrabs::X11KeyGrabs(xcb_connection_t* connection, std::uint32_t root, int wakeDescriptor, PressHandler onPress)
    : connection_(connection), root_(root), wake_(wakeDescriptor), onPress_(std::move(onPress)) {
    reader_ = std::thread([this] { readEvents(); });
}

X11KeyGrabs::~X11KeyGrabs() {
    ungrabAll();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeReader();
    reader_.join();
    xcb_disconnect(connection_);
    ::close(wake_);
}

bool X11KeyGrabs::grab(std::uint32_t token, std::uint32_t keysym, std::uint16_t modifiers) {
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> symbols(xcb_key_symbols_alloc(connection_));
    if (!symbols) {
        return false;
    }
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols.get(), keysym);
    if (keycodes == nullptr) {
        return false;
    }
    const xcb_keycode_t keycode = keycodes[0];
    std::free(keycodes);
    if (keycode == XCB_NO_SYMBOL) {
        return false;
    }
    const Combination combination{keycode, modifiers};
    {
        std::lock_guard lock(mutex_);
        if (tokens_.contains(combination)) {
            return false;
        }
    }

    // The server refuses a grab that another client holds with an error that
    // arrives later; the checked requests wait for each answer.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t variant : kLockVariants) {
        cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, modifiers | variant, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    std::vector<std::uint16_t> granted;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookies[i])) {
            std::free(error);
            refused = true;
        } else {
            granted.push_back(kLockVariants[i]);
        }
    }
    // A broken connection answers every check with "no error".
    refused = refused || xcb_connection_has_error(connection_) != 0;
    if (refused) {
        for (std::uint16_t variant : granted) {
            xcb_ungrab_key(connection_, keycode, root_, modifiers | variant);
        }
        xcb_flush(connection_);
    } else {
        std::lock_guard lock(mutex_);
        tokens_[combination] = token;
    }
    // Waiting for the answers may have read events the reader has not seen.
    wakeReader();
    return !refused;
}

void X11KeyGrabs::ungrab(std::uint32_t token) {
    std::optional<Combination> found;
    {
        std::lock_guard lock(mutex_);
        for (auto it = tokens_.begin(); it != tokens_.end(); ++it) {
            if (it->second == token) {
                found = it->first;
                tokens_.erase(it);
                break;
            }
        }
    }
    if (found) {
        release(*found);
    }
}

void X11KeyGrabs::ungrabAll() {
    std::map<Combination, std::uint32_t> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(tokens_);
    }
    for (const auto& [combination, token] : held) {
        release(combination);
    }
}

void X11KeyGrabs::release(const Combination& combination) {
    for (std::uint16_t variant : kLockVariants) {
        xcb_ungrab_key(connection_, combination.keycode, root_, combination.modifiers | variant);
    }
    // A round trip, so the grab is gone from the server when this returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    wakeReader();
}

void X11KeyGrabs::wakeReader() {
    std::uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void X11KeyGrabs::readEvents() {
    const int connectionDescriptor = xcb_get_file_descriptor(connection_);
    while (true) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::optional<std::uint32_t> token;
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                const std::uint16_t held =
                    press->state & kModifierBits & ~(x11modifier::lock | x11modifier::mod2);
                std::lock_guard lock(mutex_);
                if (auto it = tokens_.find({press->detail, held}); it != tokens_.end() && !stopping_) {
                    token = it->second;
                }
            }
            std::free(event);
            if (token) {
                onPress_(*token);
            }
        }
        if (xcb_connection_has_error(connection_)) {
            return; // the display went away; no press can come any more
        }
        pollfd descriptors[2] = {{connectionDescriptor, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (descriptors[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto drained = ::read(wake_, &count, sizeof count);
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
    }
}

} // namespace platform
