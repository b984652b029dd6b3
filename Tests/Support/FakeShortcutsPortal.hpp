#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class SdBusConnection;
}

namespace zentotest {

// A desktop portal of the test's own on the session bus of
// $DBUS_SESSION_BUS_ADDRESS: it owns org.freedesktop.portal.Desktop and
// serves the global-shortcuts interface the way the real portal does
// (requests answered by a Response signal on the request's path, one
// session object per CreateSession, Activated signals for presses).
class FakeShortcutsPortal {
public:
    enum class Behaviour {
        binds,          // every shortcut is bound with its preferred trigger
        userDeclines,   // the user cancels the bind dialog
        lacksInterface, // a portal of a desktop without global shortcuts
        // Binds as `binds` does, but every request's answer waits until
        // `releaseAnswers` (the user deciding slowly, or never).
        answersWhenReleased,
        // Takes every call and never replies, as a hung portal does.
        neverReplies,
    };

    // One shortcut as the client asked for it.
    struct Shortcut {
        std::string session;
        std::string id;
        std::string description;
        std::string trigger;
        bool sessionClosed = false;
    };

    explicit FakeShortcutsPortal(Behaviour behaviour = Behaviour::binds);
    ~FakeShortcutsPortal();
    FakeShortcutsPortal(const FakeShortcutsPortal &) = delete;
    FakeShortcutsPortal &operator=(const FakeShortcutsPortal &) = delete;

    // Every bind request so far, in order.
    std::vector<Shortcut> shortcuts() const;
    std::size_t sessionsCreated() const;
    // The user presses the trigger: Activated for each shortcut bound to it
    // in a session still open. False when none is.
    bool press(const std::string &trigger);
    // Sends the answers kept back so far, and answers at once from then on;
    // returns how many were sent.
    std::size_t releaseAnswers();
    // Answers kept back at the moment.
    std::size_t heldAnswers();
    // From now on the portal hangs: calls still arrive (a Close still marks
    // its session closed) but none is replied to or answered.
    void stopReplying();
    // Calls taken without a reply so far.
    std::size_t unrepliedCalls();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::SdBusConnection> bus_; // last: stopped before the state its handlers use
};

} // namespace zentotest
