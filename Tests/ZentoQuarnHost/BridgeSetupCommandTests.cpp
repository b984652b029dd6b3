#include "Support/LinuxBridgeLocations.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"
#include "ZentoQuarnHost/BridgeSetupCommand.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <pwd.h>
#include <unistd.h>

using namespace zentoquarn;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

std::string ownUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? std::string(entry->pw_name) : std::string("user ").append(std::to_string(::geteuid()));
}

bool machineHasAPrompt() {
    for (const char* path : {"/usr/bin/sudo", "/bin/sudo", "/usr/bin/pkexec", "/bin/pkexec"}) {
        if (std::filesystem::exists(path)) return true;
    }
    return false;
}

// setup or teardown run in this process with a home of its own, a PATH that
// holds no prompt, and a bridge whose system folders are temporary ones and
// which never holds the administrator's rights itself.
struct BridgeCommandRun {
    TempDir root;
    std::filesystem::path home = root / "home";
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

        const LinuxSystemBridgeBackend::Locations locations =
            zentotest::linuxBridgeLocations(root / "system", root / "system", home);
        const SystemBridgeService bridge(std::make_shared<LinuxSystemBridgeBackend>(locations),
                                         [](std::uint16_t) { return false; });
        std::ostringstream outStream;
        std::ostringstream errStream;
        const std::optional<int> status = runBridgeSetupCommand(arguments, bridge, outStream, errStream);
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
    const std::string otherUID = std::to_string(::geteuid() + 4242);
    const passwd* other = ::getpwuid(::geteuid() + 4242);
    const std::string otherName = other != nullptr ? std::string(other->pw_name) : "user " + otherUID;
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
    if (machineHasAPrompt()) {
        GTEST_SKIP() << "this machine has a real sudo or pkexec in a standard folder";
    }
    const std::string self = ownUserName();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"setup", "--resolver"}, std::vector<std::string>{"teardown"}}) {
        BridgeCommandRun command;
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
    EXPECT_EQ(desktop.run({"setup", "--resolver"}, {{"DISPLAY", ":0"}}), 1);
    EXPECT_NE(desktop.err.find("Required executable 'pkexec' was not found.\n"), std::string::npos) << desktop.err;
    EXPECT_NE(desktop.err.find("Nothing here can ask for the administrator password: pkexec is not installed. "
                               "Either install it (as root: apt-get install pkexec), or run zentoquarn-host setup "
                               "outside the desktop session (without DISPLAY and WAYLAND_DISPLAY), where sudo asks.\n"),
              std::string::npos)
        << desktop.err;
    EXPECT_NE(desktop.out.find("Resolver: notConfigured ("), std::string::npos) << desktop.out;
}
