#pragma once

#include "Platform/Desktop/GlobalShortcuts.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class SdBusConnection;

// Global shortcuts through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus), the way a
// Wayland session offers them. Each combination gets a portal session of its
// own holding one shortcut, so that releasing one closes just its session.
// Binding may ask the user, so each combination is bound on a thread of its
// own (`startGrab` returns at once), joined once it is done, and its answer is
// awaited for no longer than the answer limit in all; a portal without the
// interface, a refusal or no answer in time grabs nothing.
//
// Nothing waits on the bus thread: every call to the portal is sent there and
// its reply comes back as a callback, each bounded by the time its caller has
// left. Releasing a combination and going away send what they must and return
// without waiting for the portal, which may never answer.
class PortalGlobalShortcuts final : public GlobalShortcuts {
public:
    // The longest wait for the reply to one method call on the portal.
    static constexpr std::chrono::seconds callTimeout{10};
    // The longest wait for the answers that bind one combination, which may
    // wait for the user.
    static constexpr std::chrono::seconds answerTimeout{60};

    // Absent without a session bus. `answerLimit` replaces `answerTimeout`.
    static std::unique_ptr<PortalGlobalShortcuts> connect(PressHandler onPress,
                                                          std::chrono::milliseconds answerLimit = answerTimeout);

    // Closes every session; bindings still waiting for the portal give up at
    // once (their answer is false); no press handler runs after this.
    ~PortalGlobalShortcuts() override;

    // `startGrab`, then waits for its answer.
    bool grab(std::uint32_t token, std::uint32_t keysym, std::uint16_t modifiers) override;
    GrabStart startGrab(std::uint32_t token, std::uint32_t keysym, std::uint16_t modifiers,
                        GrabAnswer onAnswer) override;
    void ungrab(std::uint32_t token) override;
    void ungrabAll() override;

    // The combination in the shortcut-trigger form the portal takes
    // ("CTRL+SHIFT+a", "ALT+F5"); absent for a keysym without a name.
    static std::optional<std::string> triggerText(std::uint32_t keysym, std::uint16_t modifiers);

private:
    // What a portal request answered.
    struct Answer {
        std::uint32_t response = 2; // 0 done, 1 cancelled by the user, 2 other
        std::string sessionHandle;
        // The ids of the shortcuts a bind answer lists, when it lists them.
        std::optional<std::vector<std::string>> shortcutIds;
    };
    struct Binding {
        std::string session;
        std::string trigger;
    };
    // One exchange with the portal under way: a method call and, for a portal
    // request, the Response signal that answers it. Lives on the bus thread.
    struct Request;
    using Deadline = std::chrono::steady_clock::time_point;

    PortalGlobalShortcuts(std::unique_ptr<SdBusConnection> bus, PressHandler onPress,
                          std::chrono::milliseconds answerLimit);

    // Binds one combination on a binding thread: true once it is held.
    bool bind(std::uint32_t token, const std::string &trigger, Deadline deadline);

    static int onActivated(sd_bus_message *message, void *userData, sd_bus_error *error);
    static int onResponse(sd_bus_message *message, void *userData, sd_bus_error *error);
    static int onReply(sd_bus_message *reply, void *userData, sd_bus_error *error);

    // The caller's side: runs a job on the bus thread and waits for its
    // result. Every job is short, since nothing on the bus thread waits.
    template <typename T> std::optional<T> onBus(std::function<T()> job);
    // The binding thread's side: starts a request with `send` on the bus
    // thread and waits for its answer until `deadline`; none when it could
    // not be sent, got no answer in time or the object is going away.
    std::optional<Answer> exchange(std::function<bool(Request &)> send, Deadline deadline);
    bool offersShortcuts(Deadline deadline);
    std::optional<Answer> request(const std::string &method, std::function<int(sd_bus_message *)> append,
                                  const std::string &handleToken, Deadline deadline);
    // On the bus thread: sends the request's method call, whose reply goes to
    // its `onReply`, bounded by what is left until `deadline` (and
    // `callTimeout`); false when it could not be sent.
    bool call(Request &request, sd_bus_message *message, Deadline deadline);
    // On the bus thread: the request's Response may come on `path`.
    bool expectResponse(Request &request, const std::string &path);
    // On the bus thread: ends the request with `answer` (its first end counts)
    // and drops its matches and its call.
    void finish(Request &request, Answer answer);
    // Asks the portal to close a session, without waiting for its reply.
    void closeSession(const std::string &session);
    std::string nextToken();
    // Binding threads that are done, to join (taken under `mutex_`).
    std::vector<std::thread> takeFinishedBinders();

    PressHandler onPress_;
    const std::chrono::milliseconds answerLimit_;
    std::atomic<bool> stopping_ = false;

    std::mutex mutex_;
    std::map<std::uint32_t, Binding> bindings_;
    // Combinations being bound, by token: their triggers count as held.
    std::map<std::uint32_t, std::string> binding_;
    // Binding threads at work, by serial; each moves itself to
    // `finishedBinders_` when it is done, and the next `startGrab` joins it.
    std::map<std::uint64_t, std::thread> binders_;
    std::vector<std::thread> finishedBinders_;
    std::uint64_t binderSerial_ = 0;
    std::optional<bool> offered_;
    std::uint64_t requests_ = 0;

    // Touched only on the bus thread.
    std::set<std::shared_ptr<Request>> open_;
    std::map<std::string, std::shared_ptr<Request>> responses_; // by request object path
    sd_bus_slot *activatedSlot_ = nullptr;

    std::unique_ptr<SdBusConnection> bus_; // last: stopped before the members its callbacks use
};

} // namespace platform
