#pragma once

#include "Platform/Desktop/GlobalShortcuts.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct xcb_connection_t;

namespace platform {

// System-wide keyboard shortcuts on an X display: passive key grabs on the
// root window, over one XCB connection of our own that a reader thread watches.
// Each grab carries a token; a press of its combination calls the press
// handler with that token, on the reader thread.
class X11KeyGrabs final : public GlobalShortcuts {
public:
    // Absent when no X display can be opened (none set, a Wayland-only session).
    static std::unique_ptr<X11KeyGrabs> connect(PressHandler onPress);

    // Releases every grab and stops the reader: no press handler runs after this.
    ~X11KeyGrabs() override;
    X11KeyGrabs(const X11KeyGrabs&) = delete;
    X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

    // Grabs the key that types `keysym` with exactly `modifiers` held (Caps
    // Lock and Num Lock may be on as well). False, holding nothing, when the
    // keyboard has no such key, the combination is already ours, or another
    // client holds it.
    bool grab(std::uint32_t token, std::uint32_t keysym, std::uint16_t modifiers) override;
    // Releases the grab of a token; an unknown token does nothing.
    void ungrab(std::uint32_t token) override;
    void ungrabAll() override;

private:
    struct Combination {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        auto operator<=>(const Combination&) const = default;
    };

    X11KeyGrabs(xcb_connection_t* connection, std::uint32_t root, int wakeDescriptor, PressHandler onPress);
    void readEvents();
    void wakeReader();
    void release(const Combination& combination);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    int wake_; // an eventfd: new work for the reader, or time to stop
    PressHandler onPress_;

    std::mutex mutex_;
    std::map<Combination, std::uint32_t> tokens_;
    bool stopping_ = false;

    std::thread reader_;
};

} // namespace platform
