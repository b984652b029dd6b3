#pragma once

#include "ZentoKit/System/ZentoHotkeyDescriptor.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class GlobalShortcuts;
}

namespace zentokit {

// System-wide keyboard shortcuts for a host application: each registered
// combination runs its action on the main executor (`platform::MainExecutor`)
// whenever it is pressed, whichever application is in front.
//
// On Linux the combinations are key grabs on the X display's root window, or,
// under a Wayland session, shortcuts bound through the desktop portal's
// global-shortcuts interface. The portal may ask the user, so registering
// there never waits: the id comes back at once and the outcome is told later
// (`Registered`), within the portal's bounded wait. Where the session offers
// neither (no session bus, a headless session) nothing is registered: every
// attempt returns no id.
class ZentoGlobalHotkeyManager {
public:
    using Action = std::function<void()>;
    // Told on the main executor, once per id handed out, whether the
    // combination is now held; after false the id's action is gone.
    using Registered = std::function<void(std::uint32_t id, bool registered)>;

    // "ZNTO", first character in the most significant byte.
    static constexpr std::uint32_t kSignature = ('Z' << 24) | ('N' << 16) | ('T' << 8) | 'O';
    static constexpr int kHandled = 0;
    static constexpr int kEventNotHandled = -9874;

    ZentoGlobalHotkeyManager();
    // Releases every combination; no press reaches the manager afterwards, and
    // actions of presses still queued on the main executor no longer run.
    ~ZentoGlobalHotkeyManager();
    ZentoGlobalHotkeyManager(const ZentoGlobalHotkeyManager&) = delete;
    ZentoGlobalHotkeyManager& operator=(const ZentoGlobalHotkeyManager&) = delete;

    // The new registration's id, or none when the combination is refused at
    // once: taken by another client (X) or by an earlier registration, not
    // expressible on this keyboard or in the key table, or no way to register
    // in this session. Returns without waiting for the portal: a combination
    // the portal or the user then refuses, or that gets no answer in time,
    // is reported to `onResult` as not registered and its action dropped. An
    // id is used up by every attempt.
    std::optional<std::uint32_t> registerHotkey(const ZentoHotkeyDescriptor& descriptor, Action action,
                                                Registered onResult = {});
    // An id that is not registered does nothing.
    void unregister(std::uint32_t id);
    // Releases everything; ids keep counting from where they were.
    void unregisterAll();

    // The press path: a press of (signature, id) queues a main-executor task
    // that looks the action up when it runs, and answers kHandled at once; a
    // foreign signature answers kEventNotHandled and queues nothing. Called by
    // the backend's reader for each press; callable from any thread.
    int dispatch(std::uint32_t signature, std::uint32_t id);

private:
    struct Handlers {
        std::mutex mutex;
        std::map<std::uint32_t, Action> actions;
    };

    std::shared_ptr<Handlers> handlers_;
    std::uint32_t nextID_ = 1;
    std::unique_ptr<platform::GlobalShortcuts> grabs_;
};

} // namespace zentokit
