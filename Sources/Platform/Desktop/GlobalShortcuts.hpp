#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// System-wide key combinations, as the session offers them: the desktop
// portal's global shortcuts under Wayland, key grabs on the root window of an
// X display otherwise. Each combination carries a token; a press calls the
// press handler with it, on a thread of the backend's own.
//
// Combinations are X keysyms with X modifier masks (`X11KeyMapping`), whatever
// the backend.
class GlobalShortcuts {
public:
    using PressHandler = std::function<void(std::uint32_t token)>;

    // The session's way, or none: no X display outside Wayland; no session bus
    // under Wayland (whether the portal offers global shortcuts is known only
    // once a combination is asked for). Never X key grabs under Wayland: they
    // would see only XWayland's windows and never fire elsewhere.
    static std::unique_ptr<GlobalShortcuts> connect(PressHandler onPress);

    // Releases every combination: no press handler runs after this.
    virtual ~GlobalShortcuts() = default;

    // Takes the combination of `keysym` with exactly `modifiers` held. False,
    // holding nothing, when it cannot be had: no such key, already ours, held
    // by another client, refused by the user or the portal, or no portal that
    // offers global shortcuts. Waits for the session's answer.
    virtual bool grab(std::uint32_t token, std::uint32_t keysym, std::uint16_t modifiers) = 0;

    enum class GrabStart { taken, refused, pending };
    using GrabAnswer = std::function<void(bool taken)>;
    // Takes a combination without making the caller wait for an answer that
    // may take long (the portal asks the user): `taken` or `refused` when the
    // answer is known at once, else `pending`, and `onAnswer` is then called
    // once, on a thread of the backend's own, within the backend's bounded
    // wait (false also when the token was released meanwhile, or the backend
    // goes away first). By default the answer is `grab`'s.
    virtual GrabStart startGrab(std::uint32_t token, std::uint32_t keysym, std::uint16_t modifiers,
                                GrabAnswer onAnswer) {
        (void)onAnswer;
        return grab(token, keysym, modifiers) ? GrabStart::taken : GrabStart::refused;
    }
    // Releases the combination of a token; an unknown token does nothing.
    virtual void ungrab(std::uint32_t token) = 0;
    virtual void ungrabAll() = 0;
};

} // namespace platform
