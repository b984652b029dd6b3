#include "ZentoKit/System/Desktop/ZentoGlobalHotkeyManager.hpp"

#include "Platform/Desktop/PortalGlobalShortcuts.hpp"
#include "Platform/MainExecutor.hpp"
#include "Support/FakeShortcutsPortal.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using zentokit::ZentoGlobalHotkeyManager;
using zentokit::ZentoHotkeyDescriptor;

namespace {

using namespace std::chrono_literals;

// Mac virtual key codes and X keysyms the tests use.
constexpr std::uint32_t kKeyA = 0x00;
constexpr std::uint32_t kKeyS = 0x01;
constexpr std::uint32_t kKeyD = 0x02;
constexpr std::uint32_t kSpace = 49;
constexpr std::uint32_t kSymA = 'a';
constexpr std::uint32_t kSymS = 's';
constexpr std::uint32_t kSymSpace = ' ';
constexpr std::uint32_t kSymControlL = 0xFFE3;
constexpr std::uint32_t kSymShiftL = 0xFFE1;
constexpr std::uint32_t kSymNumLock = 0xFF7F;
constexpr auto kLimit = 10s; // generous: only a broken build ever waits this long

// A second client of the test's X server: types through XTEST and grabs keys
// the way another application would.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        EXPECT_EQ(xcb_connection_has_error(connection_), 0);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~OtherClient() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }

    xcb_keycode_t keycode(std::uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
        std::free(codes);
        EXPECT_NE(code, 0) << keysym;
        return code;
    }

    // Presses the keys in order and releases them in reverse, then waits until
    // the server has handled it all.
    void type(std::initializer_list<std::uint32_t> keysyms) {
        for (auto keysym : keysyms) {
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, root_, 0, 0, 0);
        }
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) {
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode(*it), XCB_CURRENT_TIME, root_, 0, 0, 0);
        }
        sync();
    }

    bool grab(std::uint32_t keysym, std::uint16_t modifiers) {
        auto cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        std::free(error);
        return error == nullptr;
    }

    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* symbols_ = nullptr;
};

// Runs the main executor until every job queued before this call has run.
void drainMainExecutor() {
    bool reached = false;
    platform::MainExecutor::shared().post([&reached] { reached = true; });
    ASSERT_TRUE(platform::MainExecutor::shared().runUntil([&] { return reached; }, kLimit));
}

bool runMainExecutorUntil(const std::function<bool()>& predicate) {
    return platform::MainExecutor::shared().runUntil(predicate, kLimit);
}

class GlobalHotkeys : public ::testing::Test {
protected:
    void SetUp() override { ZENTO_START_XVFB(xvfb_); }

    std::unique_ptr<zentotest::XvfbServer> xvfb_;
};

const ZentoHotkeyDescriptor kCmdShiftA{kKeyA, ZentoHotkeyDescriptor::cmdShiftFlags};
const ZentoHotkeyDescriptor kCmdShiftS{kKeyS, ZentoHotkeyDescriptor::cmdShiftFlags};
const ZentoHotkeyDescriptor kCmdShiftD{kKeyD, ZentoHotkeyDescriptor::cmdShiftFlags};
const ZentoHotkeyDescriptor kCmdShiftSpace{kSpace, ZentoHotkeyDescriptor::cmdShiftFlags};

} // namespace

TEST_F(GlobalHotkeys, IdsCountEveryAttemptAndRefusedCombinationsGetNone) {
    OtherClient other;
    // Command + Shift is Control + Shift on X; another client takes Space with it first.
    ASSERT_TRUE(other.grab(kSymSpace, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

    ZentoGlobalHotkeyManager manager;
    auto nothing = [] {};
    EXPECT_EQ(manager.registerHotkey(kCmdShiftA, nothing), 1u);
    EXPECT_EQ(manager.registerHotkey(kCmdShiftS, nothing), 2u);
    EXPECT_EQ(manager.registerHotkey(kCmdShiftSpace, nothing), std::nullopt); // held by the other client
    EXPECT_EQ(manager.registerHotkey(kCmdShiftD, nothing), 4u);

    // Refused without grabbing anything else: a key outside the table (the ISO
    // section key), a modifier bit without an X counterpart (Caps Lock, right
    // Shift), and a combination this manager holds already.
    EXPECT_EQ(manager.registerHotkey({0x0A, 768}, nothing), std::nullopt);
    EXPECT_EQ(manager.registerHotkey({kKeyD, 768 | 1024}, nothing), std::nullopt);
    EXPECT_EQ(manager.registerHotkey({kKeyD, 768 | 8192}, nothing), std::nullopt);
    EXPECT_EQ(manager.registerHotkey(kCmdShiftA, nothing), std::nullopt);

    manager.unregister(99);
    manager.unregister(1);
    manager.unregister(1);
    // The combination is free again, for us and for others.
    EXPECT_EQ(manager.registerHotkey(kCmdShiftA, nothing), 9u);
    manager.unregisterAll();
    EXPECT_TRUE(other.grab(kSymA, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    EXPECT_EQ(manager.registerHotkey(kCmdShiftS, nothing), 10u); // ids continue after unregisterAll
}

TEST_F(GlobalHotkeys, APressRunsTheActionOnceOnTheMainExecutorAlsoWithNumLockOn) {
    OtherClient keyboard;
    ZentoGlobalHotkeyManager manager;
    int runs = 0;
    bool onMainThread = false;
    auto id = manager.registerHotkey(kCmdShiftA, [&] {
        ++runs;
        onMainThread = platform::MainExecutor::shared().isCurrentThread();
    });
    ASSERT_TRUE(id);

    keyboard.type({kSymControlL, kSymShiftL, kSymA});
    ASSERT_TRUE(runMainExecutorUntil([&] { return runs == 1; }));
    EXPECT_TRUE(onMainThread);

    keyboard.type({kSymNumLock}); // Num Lock on
    keyboard.type({kSymControlL, kSymShiftL, kSymA});
    ASSERT_TRUE(runMainExecutorUntil([&] { return runs == 2; }));
    keyboard.type({kSymNumLock}); // and off again

    // Other modifiers, or none, are other combinations.
    keyboard.type({kSymShiftL, kSymA});
    keyboard.type({kSymA});
    drainMainExecutor();
    // Now a press through the press path itself: the action runs later, in a
    // task of its own, never inside dispatch.
    EXPECT_EQ(manager.dispatch(ZentoGlobalHotkeyManager::kSignature, *id), ZentoGlobalHotkeyManager::kHandled);
    EXPECT_EQ(runs, 2);
    drainMainExecutor();
    EXPECT_EQ(runs, 3);
}

TEST_F(GlobalHotkeys, NothingRunsForUnregisteredIdsOrForeignSignatures) {
    OtherClient keyboard;
    ZentoGlobalHotkeyManager manager;
    int aRuns = 0;
    int sRuns = 0;
    auto a = manager.registerHotkey(kCmdShiftA, [&] { ++aRuns; });
    ASSERT_TRUE(manager.registerHotkey(kCmdShiftS, [&] { ++sRuns; }));
    ASSERT_TRUE(a);

    manager.unregister(*a);
    keyboard.type({kSymControlL, kSymShiftL, kSymA});
    keyboard.type({kSymControlL, kSymShiftL, kSymS});
    // Both presses reach us in order, so once S has run, A would have too.
    ASSERT_TRUE(runMainExecutorUntil([&] { return sRuns == 1; }));
    EXPECT_EQ(aRuns, 0);

    constexpr std::uint32_t kOtherSignature = ('A' << 24) | ('B' << 16) | ('C' << 8) | 'D';
    EXPECT_EQ(manager.dispatch(kOtherSignature, 2), ZentoGlobalHotkeyManager::kEventNotHandled);
    // A press queued for an id that is unregistered before its task runs.
    EXPECT_EQ(manager.dispatch(ZentoGlobalHotkeyManager::kSignature, 2), ZentoGlobalHotkeyManager::kHandled);
    manager.unregister(2);
    drainMainExecutor();
    EXPECT_EQ(sRuns, 1);
}

TEST_F(GlobalHotkeys, ADestroyedManagerRunsNothing) {
    OtherClient keyboard;
    int runs = 0;
    {
        auto manager = std::make_unique<ZentoGlobalHotkeyManager>();
        auto id = manager->registerHotkey(kCmdShiftA, [&] { ++runs; });
        ASSERT_TRUE(id);
        // One press queued through the press path, one on its way from the server.
        manager->dispatch(ZentoGlobalHotkeyManager::kSignature, *id);
        keyboard.type({kSymControlL, kSymShiftL, kSymA});
    }
    // The grab went with the manager.
    keyboard.type({kSymControlL, kSymShiftL, kSymA});
    drainMainExecutor();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(keyboard.grab(kSymA, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

TEST(GlobalHotkeysWithoutDisplay, NothingIsRegistered) {
    zentotest::ScopedEnvironment noDisplay({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    ZentoGlobalHotkeyManager manager;
    EXPECT_EQ(manager.registerHotkey(kCmdShiftA, [] {}), std::nullopt);
    EXPECT_EQ(manager.registerHotkey(kCmdShiftS, [] {}), std::nullopt);
    manager.unregister(1);
    manager.unregisterAll();
}

namespace {

// A Wayland session whose session bus is the test's own.
class WaylandSession {
public:
    zentotest::PrivateSessionBus bus;
    zentotest::ScopedEnvironment environment{{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                              {"WAYLAND_DISPLAY", std::string("wayland-test")},
                                              {"DISPLAY", std::nullopt}}};
};

using Portal = zentotest::FakeShortcutsPortal;

// Sessions are closed without waiting for the portal's reply: waits until
// the portal has seen the Close of every shortcut with this trigger (of
// every shortcut when the trigger is empty).
bool closedAtThePortal(const Portal& portal, const std::string& trigger = {}) {
    return runMainExecutorUntil([&] {
        for (const auto& shortcut : portal.shortcuts()) {
            if ((trigger.empty() || shortcut.trigger == trigger) && !shortcut.sessionClosed) {
                return false;
            }
        }
        return true;
    });
}

// The address space of this process, from /proc.
std::size_t virtualMemoryBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    ADD_FAILURE() << "no VmSize in /proc/self/status";
    return 0;
}

} // namespace

// The outcomes the manager reports, by id, as the host sees them on the main executor.
class Outcomes {
public:
    ZentoGlobalHotkeyManager::Registered callback() {
        return [this](std::uint32_t id, bool registered) { outcomes_[id] = registered; };
    }
    // Drives the main executor until the id's outcome is in.
    std::optional<bool> await(std::uint32_t id) {
        if (!runMainExecutorUntil([&] { return outcomes_.count(id) == 1; })) {
            return std::nullopt;
        }
        return outcomes_.at(id);
    }
    std::size_t count() const { return outcomes_.size(); }

private:
    std::map<std::uint32_t, bool> outcomes_;
};

TEST(GlobalHotkeysOnWayland, ThePortalBindsEachCombinationAndItsPressesRunTheAction) {
    WaylandSession session;
    Portal portal;
    Outcomes outcomes;
    int aRuns = 0;
    int fRuns = 0;
    {
        ZentoGlobalHotkeyManager manager;
        EXPECT_EQ(manager.registerHotkey(kCmdShiftA, [&] { ++aRuns; }, outcomes.callback()), 1u);
        // Option + Control + F5 (Control is the Super key here).
        EXPECT_EQ(manager.registerHotkey({0x60, 2048 | 4096}, [&] { ++fRuns; }, outcomes.callback()), 2u);
        // A combination held already (or being bound), and one outside the key table.
        EXPECT_EQ(manager.registerHotkey(kCmdShiftA, [] {}), std::nullopt);
        EXPECT_EQ(manager.registerHotkey({0x0A, 768}, [] {}), std::nullopt);
        EXPECT_EQ(outcomes.await(1), true);
        EXPECT_EQ(outcomes.await(2), true);

        const auto shortcuts = portal.shortcuts();
        ASSERT_EQ(shortcuts.size(), 2u);
        std::map<std::string, std::string> sessionOf;
        for (const auto& shortcut : shortcuts) {
            sessionOf[shortcut.trigger] = shortcut.session;
            EXPECT_FALSE(shortcut.description.empty());
        }
        ASSERT_EQ(sessionOf.count("CTRL+SHIFT+a"), 1u);
        ASSERT_EQ(sessionOf.count("ALT+LOGO+F5"), 1u);
        // One session each, released one by one.
        EXPECT_NE(sessionOf["CTRL+SHIFT+a"], sessionOf["ALT+LOGO+F5"]);

        ASSERT_TRUE(portal.press("CTRL+SHIFT+a"));
        ASSERT_TRUE(runMainExecutorUntil([&] { return aRuns == 1; }));
        ASSERT_TRUE(portal.press("ALT+LOGO+F5"));
        ASSERT_TRUE(runMainExecutorUntil([&] { return fRuns == 1; }));

        // Unregistering closes that session only.
        manager.unregister(1);
        ASSERT_TRUE(closedAtThePortal(portal, "CTRL+SHIFT+a"));
        for (const auto& shortcut : portal.shortcuts()) {
            EXPECT_EQ(shortcut.sessionClosed, shortcut.trigger == "CTRL+SHIFT+a") << shortcut.trigger;
        }
        EXPECT_FALSE(portal.press("CTRL+SHIFT+a"));
        // The combination can be had again, under a new id.
        EXPECT_EQ(manager.registerHotkey(kCmdShiftA, [&] { ++aRuns; }, outcomes.callback()), 5u);
        EXPECT_EQ(outcomes.await(5), true);
    }
    // The manager's end closes what it held.
    EXPECT_TRUE(closedAtThePortal(portal));
    drainMainExecutor();
    EXPECT_EQ(aRuns, 1);
    EXPECT_EQ(fRuns, 1);
}

TEST(GlobalHotkeysOnWayland, RegisteringNeverWaitsForAPortalThatAnswersSlowly) {
    WaylandSession session;
    Portal portal(Portal::Behaviour::answersWhenReleased);
    Outcomes outcomes;
    int runs = 0;
    ZentoGlobalHotkeyManager manager;
    // Both ids come back while the portal still keeps its answers.
    EXPECT_EQ(manager.registerHotkey(kCmdShiftA, [&] { ++runs; }, outcomes.callback()), 1u);
    EXPECT_EQ(manager.registerHotkey(kCmdShiftS, [] {}, outcomes.callback()), 2u);
    ASSERT_TRUE(runMainExecutorUntil([&] { return portal.heldAnswers() == 2; })); // both sessions asked for
    drainMainExecutor();
    EXPECT_EQ(outcomes.count(), 0u);

    // The user decides: the outcomes follow, on the main executor.
    portal.releaseAnswers();
    EXPECT_EQ(outcomes.await(1), true);
    EXPECT_EQ(outcomes.await(2), true);
    ASSERT_TRUE(portal.press("CTRL+SHIFT+a"));
    ASSERT_TRUE(runMainExecutorUntil([&] { return runs == 1; }));
}

TEST(GlobalHotkeysOnWayland, APortalThatNeverAnswersFailsWithinTheLimit) {
    WaylandSession session;
    Portal portal(Portal::Behaviour::answersWhenReleased);
    auto shortcuts = platform::PortalGlobalShortcuts::connect([](std::uint32_t) {}, 300ms);
    ASSERT_TRUE(shortcuts);
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    EXPECT_EQ(shortcuts->startGrab(1, kSymA, XCB_MOD_MASK_CONTROL, [answer](bool taken) { answer->set_value(taken); }),
              platform::GlobalShortcuts::GrabStart::pending);
    // Far above the limit: only a wait without one runs into it.
    ASSERT_EQ(answered.wait_for(kLimit * 3), std::future_status::ready);
    EXPECT_FALSE(answered.get());
    // The combination is free again for the next attempt.
    EXPECT_EQ(shortcuts->startGrab(2, kSymA, XCB_MOD_MASK_CONTROL, {}),
              platform::GlobalShortcuts::GrabStart::pending);
    // Going away does not wait for the portal either: the binding waiting
    // for its answer gives up.
    ASSERT_TRUE(runMainExecutorUntil([&] { return portal.heldAnswers() == 2; }));
    shortcuts.reset();
    EXPECT_EQ(portal.releaseAnswers(), 2u);
}

TEST(GlobalHotkeysOnWayland, APortalThatStopsReplyingHoldsUpNeitherUnregisteringNorTheManagersEnd) {
    // A call that waited for the portal would take its whole call time-out.
    constexpr auto kPromptly = platform::PortalGlobalShortcuts::callTimeout / 5;
    WaylandSession session;
    Portal portal;
    Outcomes outcomes;
    auto manager = std::make_unique<ZentoGlobalHotkeyManager>();
    const auto held = manager->registerHotkey(kCmdShiftA, [] {}, outcomes.callback());
    ASSERT_TRUE(held);
    ASSERT_EQ(outcomes.await(*held), true);

    // The portal hangs with a binding under way.
    portal.stopReplying();
    ASSERT_TRUE(manager->registerHotkey(kCmdShiftS, [] {}, outcomes.callback()));
    ASSERT_TRUE(runMainExecutorUntil([&] { return portal.unrepliedCalls() >= 1; }));

    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    auto started = std::chrono::steady_clock::now();
    manager->unregister(*held);
    const auto unregistering = std::chrono::steady_clock::now() - started;
    ::testing::Test::RecordProperty("unregister_ms", int(duration_cast<milliseconds>(unregistering).count()));
    EXPECT_LT(unregistering, kPromptly);
    // The session is closed all the same.
    EXPECT_TRUE(closedAtThePortal(portal, "CTRL+SHIFT+a"));

    started = std::chrono::steady_clock::now();
    manager.reset();
    const auto ending = std::chrono::steady_clock::now() - started;
    ::testing::Test::RecordProperty("destroy_ms", int(duration_cast<milliseconds>(ending).count()));
    EXPECT_LT(ending, kPromptly);
}

TEST(GlobalHotkeysOnWayland, APortalThatNeverRepliesGetsEveryAnswerWithinItsLimit) {
    // Each binding has its own limit, also when the portal never replies to a
    // call at all, not even to the reading of its version.
    WaylandSession session;
    Portal portal(Portal::Behaviour::neverReplies);
    auto shortcuts = platform::PortalGlobalShortcuts::connect([](std::uint32_t) {}, 300ms);
    ASSERT_TRUE(shortcuts);
    std::vector<std::future<bool>> answers;
    for (std::uint32_t keysym : {kSymA, kSymS, kSymSpace}) {
        auto answer = std::make_shared<std::promise<bool>>();
        answers.push_back(answer->get_future());
        ASSERT_EQ(shortcuts->startGrab(keysym, keysym, XCB_MOD_MASK_CONTROL,
                                       [answer](bool taken) { answer->set_value(taken); }),
                  platform::GlobalShortcuts::GrabStart::pending);
    }
    // Far above the limit, and far below any time-out of the bus itself.
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(kLimit), std::future_status::ready);
        EXPECT_FALSE(answer.get());
    }
    EXPECT_GE(portal.unrepliedCalls(), 3u);
}

TEST(GlobalHotkeysOnWayland, ManyRegistrationsLeaveNoBindingThreadsBehind) {
    // Each binding runs on a thread of its own; one left unjoined keeps its
    // stack, and the address space would grow by that much per registration.
    WaylandSession session;
    Portal portal;
    Outcomes outcomes;
    ZentoGlobalHotkeyManager manager;
    auto cycle = [&] {
        const auto id = manager.registerHotkey(kCmdShiftA, [] {}, outcomes.callback());
        ASSERT_TRUE(id);
        ASSERT_EQ(outcomes.await(*id), true);
        manager.unregister(*id);
    };
    for (int i = 0; i < 20; ++i) {
        cycle();
    }
    const std::size_t before = virtualMemoryBytes();
    for (int i = 0; i < 200; ++i) {
        cycle();
    }
    const std::size_t after = virtualMemoryBytes();
    ::testing::Test::RecordProperty("vm_before_mib", int(before >> 20));
    ::testing::Test::RecordProperty("vm_after_mib", int(after >> 20));
    // Far less than one thread stack (8 MiB) for every 10 registrations.
    EXPECT_LT(after, before + 160 * 1024 * 1024)
        << "grew from " << (before >> 20) << " MiB to " << (after >> 20) << " MiB";
}

TEST(GlobalHotkeysOnWayland, WithoutAPortalThatBindsNothingIsRegistered) {
    {
        // The user declines: reported as not registered, and the session is not left open.
        WaylandSession session;
        Portal portal(Portal::Behaviour::userDeclines);
        Outcomes outcomes;
        int runs = 0;
        ZentoGlobalHotkeyManager manager;
        const auto id = manager.registerHotkey(kCmdShiftA, [&] { ++runs; }, outcomes.callback());
        ASSERT_TRUE(id);
        EXPECT_EQ(outcomes.await(*id), false);
        ASSERT_EQ(portal.shortcuts().size(), 1u);
        EXPECT_TRUE(closedAtThePortal(portal));
        // Its action is gone: a stray press runs nothing.
        manager.dispatch(ZentoGlobalHotkeyManager::kSignature, *id);
        drainMainExecutor();
        EXPECT_EQ(runs, 0);
    }
    {
        WaylandSession session;
        Portal portal(Portal::Behaviour::lacksInterface);
        Outcomes outcomes;
        ZentoGlobalHotkeyManager manager;
        const auto id = manager.registerHotkey(kCmdShiftA, [] {}, outcomes.callback());
        ASSERT_TRUE(id);
        EXPECT_EQ(outcomes.await(*id), false);
        EXPECT_EQ(portal.sessionsCreated(), 0u);
    }
    {
        // No portal at all, and XWayland's display beside the session: an X
        // grab there would never fire, so none is taken.
        std::unique_ptr<zentotest::XvfbServer> xvfb;
        ZENTO_START_XVFB(xvfb);
        zentotest::PrivateSessionBus bus;
        zentotest::ScopedEnvironment wayland({{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                              {"XDG_SESSION_TYPE", std::string("wayland")}});
        Outcomes outcomes;
        ZentoGlobalHotkeyManager manager;
        const auto id = manager.registerHotkey(kCmdShiftA, [] {}, outcomes.callback());
        ASSERT_TRUE(id);
        EXPECT_EQ(outcomes.await(*id), false);
        OtherClient other;
        EXPECT_TRUE(other.grab(kSymA, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    }
}

TEST(ZentoHotkeyDescriptor, JSONFormNeedsBothKeysAsUnsigned32BitNumbers) {
    ZentoHotkeyDescriptor cmdShiftSpace{49, ZentoHotkeyDescriptor::cmdShiftFlags};
    nlohmann::json encoded = cmdShiftSpace;
    EXPECT_EQ(encoded.dump(), R"({"carbonModifiers":768,"keyCode":49})");
    EXPECT_EQ(encoded.get<ZentoHotkeyDescriptor>(), cmdShiftSpace);
    EXPECT_EQ(nlohmann::json::parse(R"({"keyCode":0,"carbonModifiers":2304,"extra":true})").get<ZentoHotkeyDescriptor>(),
              (ZentoHotkeyDescriptor{0, ZentoHotkeyDescriptor::cmdOptionFlags}));
    EXPECT_EQ(nlohmann::json::parse(R"({"keyCode":4294967295,"carbonModifiers":0})").get<ZentoHotkeyDescriptor>(),
              (ZentoHotkeyDescriptor{4294967295u, 0}));

    for (const char* bad : {R"({"keyCode":49})", R"({"carbonModifiers":768})", R"({"keyCode":-1,"carbonModifiers":0})",
                            R"({"keyCode":4294967296,"carbonModifiers":0})", R"({"keyCode":"49","carbonModifiers":0})",
                            R"({"keyCode":49.5,"carbonModifiers":0})", R"([49,768])"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<ZentoHotkeyDescriptor>(), nlohmann::json::exception) << bad;
    }
    EXPECT_NE(std::hash<ZentoHotkeyDescriptor>()({49, 768}), std::hash<ZentoHotkeyDescriptor>()({768, 49}));
}
