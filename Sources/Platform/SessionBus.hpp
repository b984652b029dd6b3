#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The few session-bus calls that stand in for the desktop's list of running
// applications. Every call opens its own connection, so it may be made from
// any thread; without a session bus the answers are empty and nothing is sent.
struct SessionBus {
    // The well-known names owned at the moment (unique ":1.x" names left out).
    static std::vector<std::string> ownedNames();

    // The object path a D-Bus-activatable application serves for `busName`:
    // "/" followed by the name with "." as "/" and "-" as "_".
    static std::string applicationObjectPath(std::string_view busName);

    // Sends org.freedesktop.Application.Activate (empty platform data) to the
    // owner of `busName` without waiting for an answer. False when the message
    // could not be sent.
    static bool activateApplication(std::string_view busName);
};

// Holds a well-known name on the session bus while it lives and answers the
// org.freedesktop.Application calls made to it on its object path. Activate,
// Open and ActivateAction all count as activation: the handler runs on the
// claim's own thread and must not throw.
class SessionBusNameClaim {
public:
    using ActivationHandler = std::function<void()>;

    SessionBusNameClaim(std::string busName, ActivationHandler onActivate);
    ~SessionBusNameClaim();
    SessionBusNameClaim(const SessionBusNameClaim&) = delete;
    SessionBusNameClaim& operator=(const SessionBusNameClaim&) = delete;

    // False when there is no session bus or the name is held by someone else.
    bool isOwned() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace platform
