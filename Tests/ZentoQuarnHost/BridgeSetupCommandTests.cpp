#include "Support/LinuxBridgeLocations.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"
#include "ZentoQuarnHost/BridgeSetupCommand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

using namespace zentoquarn;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// The user the command is told it runs as, whoever runs the tests: not root,
// and outside any login session.
constexpr std::uint32_t kPlayedUser = 4242;

std::string nameOf(std::uint32_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? std::string(entry->pw_name) : std::string("user ").append(std::to_string(uid));
}

std::string ownUserName() { return nameOf(kPlayedUser); }

// setup or teardown run in this process with a home of its own, a PATH that
// holds no prompt, and a bridge whose system folders are temporary ones and
// which never holds the administrator's rights itself. The prompts it finds
// are those named in `prompts`; the caller is `caller`.
struct BridgeCommandRun {
    TempDir root;
    std::filesystem::path home = root / "home";
    std::vector<std::string> prompts;
    BridgeCommandCaller caller{kPlayedUser, root / "loginuid"};
    std::string out;
    std::string err;

    int run(const std::vector<std::string>& arguments, const Env& extra = {}) {
        Env environment{{"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / ".local/share").string()},
                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                        {"XDG_CACHE_HOME", (home / ".cache").string()},
                        {"XDG_STATE_HOME", (home / ".local/state").string()},
                        {"PATH", (root / "bin").string()},
                        {"DISPLAY", std::nullopt},
                        {"WAYLAND_DISPLAY", std::nullopt},
                        {"SUDO_USER", std::nullopt},
                        {"PKEXEC_UID", std::nullopt}};
        for (const auto& [name, value] : extra) environment[name] = value;
        ScopedEnvironment scoped(environment);

        LinuxSystemBridgeBackend::Locations locations =
            zentotest::linuxBridgeLocations(root / "system", root / "system", home);
        locations.findPrompt = [this](std::string_view name) -> std::optional<std::filesystem::path> {
            if (std::find(prompts.begin(), prompts.end(), name) == prompts.end()) return std::nullopt;
            return root / "bin" / name;
        };
        const SystemBridgeService bridge(std::make_shared<LinuxSystemBridgeBackend>(locations),
                                         [](std::uint16_t) { return false; });
        std::ostringstream outStream;
        std::ostringstream errStream;
        const std::optional<int> status = runBridgeSetupCommand(arguments, bridge, outStream, errStream, caller);
        out = outStream.str();
        err = errStream.str();
        return status.value_or(-1);
    }
};

} // namespace

// Run through sudo or pkexec, setup would read root's settings, make root's
// own CA and trust it system-wide, and point the redirect at root's ports; so
// it stops before any step, and says how to run it.
TEST(BridgeSetupCommand, RunOnBehalfOfAnotherUserIsRefusedBeforeAnyStep) {
    const std::string self = ownUserName();
    struct Case {
        std::string command;
        Env environment;
        std::string standIn;
        std::string through;
    };
    const std::string otherUID = std::to_string(kPlayedUser + 4242);
    const std::string otherName = nameOf(kPlayedUser + 4242);
    for (const Case& refused : std::vector<Case>{
             {"setup", {{"SUDO_USER", "zentoquarn-someone"}}, "zentoquarn-someone", "sudo"},
             {"teardown", {{"SUDO_USER", "zentoquarn-someone"}}, "zentoquarn-someone", "sudo"},
             {"setup", {{"PKEXEC_UID", otherUID}}, otherName, "pkexec"},
             {"teardown", {{"PKEXEC_UID", otherUID}}, otherName, "pkexec"},
         }) {
        BridgeCommandRun command;
        EXPECT_EQ(command.run({refused.command}, refused.environment), 1) << refused.command << command.err;
        EXPECT_EQ(command.err, "zentoquarn-host " + refused.command + " was started as " + self + " on behalf of " +
                                   refused.standIn + " (through " + refused.through + "): it would act on " + self +
                                   "'s settings, root CA and browser databases, not on " + refused.standIn +
                                   "'s. Nothing was changed.\n"
                                   "Run it as yourself: it asks for the administrator password itself.\n");
        EXPECT_EQ(command.out, "");
        // No root CA was made and nothing of the bridge was written.
        EXPECT_FALSE(std::filesystem::exists(command.home)) << refused.command;
        EXPECT_FALSE(std::filesystem::exists(command.root / "system")) << refused.command;
    }
}

// Without sudo (a Debian installed with a root password has none) and outside
// a desktop session, nothing can ask for the password: the run says how to get
// a prompt, and still prints the bridge's state.
TEST(BridgeSetupCommand, WithoutAPromptTheRunNamesTheWaysToOneAndPrintsTheState) {
    const std::string self = ownUserName();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"setup", "--resolver"}, std::vector<std::string>{"teardown"}}) {
        BridgeCommandRun command;
        command.prompts = {"pkexec"};
        // Started by the user it runs as, sudo's note is no reason to refuse.
        EXPECT_EQ(command.run(arguments, {{"SUDO_USER", self}}), 1) << arguments[0];
        const std::string notDone = arguments[0] == "setup" ? "configured" : "removed";
        EXPECT_EQ(command.err,
                  "Required executable 'sudo' was not found.\n"
                  "The system bridge was not " + notDone +
                      ": its administrator steps did not run through.\n"
                      "Nothing here can ask for the administrator password: sudo is not installed, and pkexec asks "
                      "only in a desktop session. Either install sudo and join its group (as root: apt-get install "
                      "sudo, then adduser " + self + " sudo, and log in again), or run zentoquarn-host " +
                      arguments[0] + " from a terminal of a desktop session, where pkexec asks.\n");
        EXPECT_NE(command.out.find("Resolver: notConfigured ("), std::string::npos) << command.out;
        EXPECT_NE(command.out.find("\nPort 80: notConfigured\nPort 443: notConfigured\nPort redirect: "),
                  std::string::npos)
            << command.out;
        EXPECT_NE(command.out.find("\nRoot CA: notConfigured ("), std::string::npos) << command.out;
        EXPECT_FALSE(std::filesystem::exists(command.root / "system")) << arguments[0];
    }

    BridgeCommandRun desktop;
    desktop.prompts = {"sudo"};
    EXPECT_EQ(desktop.run({"setup", "--resolver"}, {{"DISPLAY", ":0"}}), 1);
    EXPECT_NE(desktop.err.find("Required executable 'pkexec' was not found.\n"), std::string::npos) << desktop.err;
    EXPECT_NE(desktop.err.find("Nothing here can ask for the administrator password: pkexec is not installed. "
                               "Either install it (as root: apt-get install pkexec), or run zentoquarn-host setup "
                               "outside the desktop session (without DISPLAY and WAYLAND_DISPLAY), where sudo asks.\n"),
              std::string::npos)
        << desktop.err;
    EXPECT_NE(desktop.out.find("Resolver: notConfigured ("), std::string::npos) << desktop.out;
}

// With neither sudo nor pkexec, the advice names no way that needs one of
// them already there: installing one is the way, and where a desktop session
// would make the run ask through pkexec, sudo helps only outside it.
TEST(BridgeSetupCommand, WithNeitherPromptTheAdviceNamesOnlyWaysThatExist) {
    const std::string self = ownUserName();
    struct Case {
        Env environment;
        std::string wanted;
        std::string advice;
    };
    for (const Case& noPrompt : std::vector<Case>{
             {{},
              "sudo",
              "Nothing here can ask for the administrator password: neither sudo nor pkexec is installed. Install "
              "sudo and join its group (as root: apt-get install sudo, then adduser " + self +
                  " sudo, and log in again), then run zentoquarn-host setup again.\n"},
             {{{"DISPLAY", ":0"}},
              "pkexec",
              "Nothing here can ask for the administrator password: neither pkexec nor sudo is installed. Either "
              "install pkexec (as root: apt-get install pkexec), or install sudo and join its group (as root: "
              "apt-get install sudo, then adduser " + self +
                  " sudo, and log in again) and run zentoquarn-host setup outside the desktop session (without "
                  "DISPLAY and WAYLAND_DISPLAY), where sudo asks.\n"},
             {{{"WAYLAND_DISPLAY", "wayland-0"}},
              "pkexec",
              "Nothing here can ask for the administrator password: neither pkexec nor sudo is installed. Either "
              "install pkexec (as root: apt-get install pkexec), or install sudo and join its group (as root: "
              "apt-get install sudo, then adduser " + self +
                  " sudo, and log in again) and run zentoquarn-host setup outside the desktop session (without "
                  "DISPLAY and WAYLAND_DISPLAY), where sudo asks.\n"},
         }) {
        BridgeCommandRun command;
        EXPECT_EQ(command.run({"setup"}, noPrompt.environment), 1);
        EXPECT_EQ(command.err, "Required executable '" + noPrompt.wanted +
                                   "' was not found.\n"
                                   "The system bridge was not configured: its administrator steps did not run "
                                   "through.\n" + noPrompt.advice);
        EXPECT_NE(command.out.find("\nRoot CA: notConfigured ("), std::string::npos) << command.out;
        EXPECT_FALSE(std::filesystem::exists(command.root / "system"));
    }
}

// A root shell taken with su keeps the login session of the user who took
// it (/proc/self/loginuid), while nothing in the environment names them: run
// there, setup would make and trust root's CA for root's settings, and the
// user's sites would fail with an untrusted certificate. It is refused as a
// run through sudo is. Root in its own login session goes on, after a line
// that says whose settings and root CA it uses; in no session at all (a
// container, CI) it goes on as before.
TEST(BridgeSetupCommand, RootInAnotherUsersLoginSessionIsRefusedAndRootForRootIsNamed) {
    const std::uint32_t other = kPlayedUser + 4242;
    struct Case {
        std::uint32_t user;
        std::optional<std::string> loginUID;
        bool refused;
        bool named;
    };
    for (const Case& caller : std::vector<Case>{
             {0, std::to_string(other), true, false},
             {0, std::to_string(other) + "\n", true, false},
             {0, "0", false, true},
             {0, "0\n", false, true},
             {0, "4294967295", false, false},
             {0, std::nullopt, false, false},
             {0, "not a number", false, false},
             // Another user in someone's session acts for themselves.
             {kPlayedUser, std::to_string(other), false, false},
         }) {
        for (const std::string command : {"setup", "teardown"}) {
            BridgeCommandRun run;
            run.caller.user = caller.user;
            if (caller.loginUID) zentotest::writeFile(run.caller.loginUIDFile, *caller.loginUID);
            const std::string label = command + " as " + std::to_string(caller.user) + " in the session of " +
                                      caller.loginUID.value_or("(none)");
            EXPECT_EQ(run.run({command}), 1) << label;
            if (caller.refused) {
                EXPECT_EQ(run.err, "zentoquarn-host " + command + " was started as root on behalf of " +
                                       nameOf(other) + " (through su or the like: the login session is " +
                                       nameOf(other) + "'s): it would act on root's settings, root CA and "
                                       "browser databases, not on " + nameOf(other) +
                                       "'s. Nothing was changed.\n"
                                       "Run it as yourself: it asks for the administrator password itself.\n")
                    << label;
                EXPECT_EQ(run.out, "") << label;
                EXPECT_FALSE(std::filesystem::exists(run.home)) << label;
                EXPECT_FALSE(std::filesystem::exists(run.root / "system")) << label;
                continue;
            }
            const std::string note = "zentoquarn-host " + command +
                                     " runs as root for root: it uses root's settings and root CA, in " +
                                     (run.home / ".local/share/Kelvane/ZentoQuarn").string() +
                                     ". For your own sites, run it as yourself: it asks for the administrator "
                                     "password itself.\n";
            if (caller.named) {
                EXPECT_TRUE(run.err.starts_with(note)) << label << "\n" << run.err;
            } else {
                EXPECT_EQ(run.err.find("runs as root"), std::string::npos) << label << "\n" << run.err;
            }
            // Not refused, it went on as far as the prompt, which this run has none of.
            EXPECT_NE(run.err.find("Required executable 'sudo' was not found.\n"), std::string::npos)
                << label << "\n" << run.err;
            EXPECT_NE(run.out.find("\nRoot CA: notConfigured ("), std::string::npos) << label << "\n" << run.out;
        }
    }
}
