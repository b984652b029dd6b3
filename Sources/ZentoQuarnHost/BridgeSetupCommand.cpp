#include "ZentoQuarnHost/BridgeSetupCommand.hpp"

#include "Platform/Text.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"
#include "ZentoQuarnCore/Models/SystemBridgeStatus.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"
#include "ZentoQuarnRuntime/ServersInstanceLock.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace zentoquarn {

namespace {

constexpr std::string_view kSetup = "setup";
constexpr std::string_view kTeardown = "teardown";
constexpr std::string_view kUsage = "usage: zentoquarn-host setup [--resolver] [--port-redirect] [--trust-ca]\n"
                                    "       zentoquarn-host teardown\n";

struct SetupParts {
    bool resolver = false;
    bool portRedirect = false;
    bool caTrust = false;
};

std::optional<SetupParts> readSetupParts(const std::vector<std::string>& options) {
    SetupParts parts;
    for (const std::string& option : options) {
        if (option == "--resolver") {
            parts.resolver = true;
        } else if (option == "--port-redirect") {
            parts.portRedirect = true;
        } else if (option == "--trust-ca") {
            parts.caTrust = true;
        } else {
            return std::nullopt;
        }
    }
    if (!parts.resolver && !parts.portRedirect && !parts.caTrust) {
        return SetupParts{true, true, true};
    }
    return parts;
}

// The administrator script's output, less its closing line: whether the
// whole run succeeded is only known once the steps as the user are done.
void printScriptOutput(const std::string& output, std::ostream& out) {
    for (std::string_view line : platform::splitLines(output)) {
        if (line.empty() || line == SystemBridgeService::setupSucceededText ||
            line == SystemBridgeService::removedText) {
            continue;
        }
        out << line << '\n';
    }
}

void printStatus(const SystemBridgeStatus& status, std::ostream& out) {
    out << "Resolver: " << rawValue(status.resolverStatus) << " (" << status.resolverDetail << ")\n"
        << "Port 80: " << rawValue(status.port80Status) << '\n'
        << "Port 443: " << rawValue(status.port443Status) << '\n'
        << "Port redirect: " << status.portBridgeDetail << '\n'
        << "Root CA: " << rawValue(status.caTrustStatus) << " (" << status.caDetail << ")\n";
}

// What /proc/self/loginuid holds for a process outside any login session.
constexpr std::uint32_t kNoLoginSession = 4294967295U;
constexpr std::uint32_t kRootUser = 0;

std::string userName(std::uint32_t uid) {
    if (const passwd* entry = ::getpwuid(static_cast<uid_t>(uid)); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return std::string("user ").append(std::to_string(uid));
}

// The user whose login session the caller belongs to; absent outside one,
// or where the kernel keeps no such record.
std::optional<std::uint32_t> loginSessionUser(const BridgeCommandCaller& caller) {
    const std::optional<std::string> text = readBridgeFile(caller.loginUIDFile);
    if (!text) return std::nullopt;
    const std::optional<std::uint32_t> uid = platform::parseInteger<std::uint32_t>(platform::trimmed(*text));
    if (!uid || *uid == kNoLoginSession) return std::nullopt;
    return uid;
}

// Who started this run as root through sudo or pkexec, or from a login
// session of theirs (su), when that is someone other than the user it runs
// as: root's settings, root CA and browser databases are not theirs, so the
// run would set up the bridge for the wrong person.
struct StandIn {
    std::string user;
    std::string through;
};

std::optional<StandIn> startedOnBehalfOfAnother(const BridgeCommandCaller& caller) {
    const std::uint32_t self = caller.user;
    if (const char* sudoUser = std::getenv("SUDO_USER"); sudoUser != nullptr && *sudoUser != '\0') {
        if (std::string_view(sudoUser) != userName(self)) return StandIn{sudoUser, "sudo"};
    }
    if (const char* pkexecUID = std::getenv("PKEXEC_UID"); pkexecUID != nullptr && *pkexecUID != '\0') {
        const std::optional<std::int64_t> uid = platform::parseInteger<std::int64_t>(pkexecUID);
        if (!uid || *uid != static_cast<std::int64_t>(self)) {
            std::string name = uid && *uid >= 0 && *uid <= std::int64_t{UINT32_MAX}
                                   ? userName(static_cast<std::uint32_t>(*uid))
                                   : std::string("user ").append(pkexecUID);
            return StandIn{std::move(name), "pkexec"};
        }
    }
    // su keeps no note of who called it in the environment, but the login
    // session stays the caller's. Only root is asked: another user who took
    // over someone's terminal sets up their own bridge, with their own prompt.
    if (self == kRootUser) {
        if (const std::optional<std::uint32_t> login = loginSessionUser(caller); login && *login != self) {
            std::string name = userName(*login);
            std::string through = "su or the like: the login session is " + name + "'s";
            return StandIn{std::move(name), std::move(through)};
        }
    }
    return std::nullopt;
}

// Without sudo (a Debian installed with a root password has none) or pkexec,
// nothing here can ask for the administrator password: the ways to one that
// this machine has, or can get.
std::optional<std::string> waysToAnAdministratorPrompt(const std::exception& error, bool isSetup,
                                                       const SystemBridgeService& bridge,
                                                       const BridgeCommandCaller& caller) {
    const auto* processError = dynamic_cast<const zentokit::ZentoProcessError*>(&error);
    if (processError == nullptr || processError->kind() != zentokit::ZentoProcessError::Kind::binaryNotFound) {
        return std::nullopt;
    }
    const std::string_view wanted = processError->name();
    if (wanted != LinuxSystemBridgeBackend::sudoName && wanted != LinuxSystemBridgeBackend::pkexecName) {
        return std::nullopt;
    }
    const std::vector<std::string> installed = bridge.backend().installedAdministratorPrompts();
    const auto isInstalled = [&installed](std::string_view prompt) {
        return std::find(installed.begin(), installed.end(), prompt) != installed.end();
    };
    const std::string command = isSetup ? "zentoquarn-host setup" : "zentoquarn-host teardown";
    const std::string sudoWay = "sudo and join its group (as root: apt-get install sudo, then adduser " +
                                userName(caller.user) + " sudo, and log in again)";
    const std::string outsideTheDesktop = " outside the desktop session (without DISPLAY and WAYLAND_DISPLAY)";
    if (wanted == LinuxSystemBridgeBackend::sudoName) {
        if (isInstalled(LinuxSystemBridgeBackend::pkexecName)) {
            return "Nothing here can ask for the administrator password: sudo is not installed, and pkexec asks "
                   "only in a desktop session. Either install " + sudoWay + ", or run " + command +
                   " from a terminal of a desktop session, where pkexec asks.";
        }
        return "Nothing here can ask for the administrator password: neither sudo nor pkexec is installed. "
               "Install " + sudoWay + ", then run " + command + " again.";
    }
    if (isInstalled(LinuxSystemBridgeBackend::sudoName)) {
        return "Nothing here can ask for the administrator password: pkexec is not installed. Either install it "
               "(as root: apt-get install pkexec), or run " + command + outsideTheDesktop + ", where sudo asks.";
    }
    return "Nothing here can ask for the administrator password: neither pkexec nor sudo is installed. Either "
           "install pkexec (as root: apt-get install pkexec), or install " + sudoWay + " and run " + command +
           outsideTheDesktop + ", where sudo asks.";
}

// As root for root, setup trusts root's own CA and routes root's TLDs: right
// for an administrator's own sites, wrong for a person who logged in as root
// to have a prompt. In root's login session the first line says which; a run
// in no login session at all (a container, a service, CI) is no one's slip.
void noteRunForRoot(std::string_view command, std::ostream& err) {
    err << "zentoquarn-host " << command << " runs as root for root: it uses root's settings and root CA, in "
        << ProductIdentity::productFolder().string()
        << ". For your own sites, run it as yourself: it asks for the administrator password itself.\n";
}

// A running host decides at its reload whether URLs and redirects carry a
// port. The host or desktop application of this user, which the instance
// lock names, is asked to reload directly: that reaches it with a session bus
// or without one. Only when that fails is the bus's reload notification
// left to reach it, and the run says so.
void announceBridgeChange(std::ostream& out, std::ostream& err) {
    const auto asked = ServersInstanceLock::askRunningServersToReload("its URLs and redirects follow the bridge");
    if (!asked) return;
    if (asked->delivered) {
        out << asked->text << '\n';
        return;
    }
    SiteRegistryStore::postReloadNotification();
    err << asked->text << '\n';
}

} // namespace

BridgeCommandCaller BridgeCommandCaller::current() {
    return {static_cast<std::uint32_t>(::geteuid()), std::filesystem::path(ownLoginUIDFile)};
}

std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                         std::ostream& err) {
    return runBridgeSetupCommand(arguments, SystemBridgeService(), out, err);
}

std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, const SystemBridgeService& bridge,
                                         std::ostream& out, std::ostream& err, const BridgeCommandCaller& caller) {
    if (arguments.empty() || (arguments.front() != kSetup && arguments.front() != kTeardown)) {
        return std::nullopt;
    }
    const bool isSetup = arguments.front() == kSetup;
    const std::vector<std::string> options(arguments.begin() + 1, arguments.end());
    std::optional<SetupParts> parts = isSetup ? readSetupParts(options) : SetupParts{};
    if (!parts || (!isSetup && !options.empty())) {
        err << kUsage;
        return 2;
    }
    if (const std::optional<StandIn> standIn = startedOnBehalfOfAnother(caller)) {
        const std::string self = userName(caller.user);
        err << "zentoquarn-host " << arguments.front() << " was started as " << self << " on behalf of "
            << standIn->user << " (through " << standIn->through << "): it would act on " << self
            << "'s settings, root CA and browser databases, not on " << standIn->user
            << "'s. Nothing was changed.\n"
            << "Run it as yourself: it asks for the administrator password itself.\n";
        return 1;
    }
    if (caller.user == kRootUser && loginSessionUser(caller) == kRootUser) noteRunForRoot(arguments.front(), err);

    SiteRegistryStore store;
    const ZentoQuarnSettings settings = store.loadSettings();
    QuarnTLSManager tlsManager;
    // Every step asked for and not carried out, with its reason.
    std::vector<BridgeStepShortfall> notDone;
    // Steps that take a while are named as they begin, not after a silence.
    const BridgeProgress progress = [&out](std::string_view line) { out << line << '\n' << std::flush; };
    try {
        std::string script;
        if (isSetup) {
            if (parts->caTrust) {
                // Trust needs a root to trust; making it is the user's own business.
                tlsManager.ensureRootCA();
            }
            script = bridge.generateSetupScript(settings, tlsManager, parts->resolver, parts->portRedirect,
                                                parts->caTrust);
        } else {
            script = bridge.generateUninstallScript(settings, tlsManager);
        }
        try {
            printScriptOutput(bridge.executeGuidedPrivilegedScript(script, progress), out);
            announceBridgeChange(out, err);
        } catch (const zentokit::ZentoProcessError& error) {
            // A script that stopped part-way may have changed something too;
            // one that never started has not.
            if (error.kind() != zentokit::ZentoProcessError::Kind::binaryNotFound) announceBridgeChange(out, err);
            // A script that skipped a step has still done the others.
            if (error.kind() != zentokit::ZentoProcessError::Kind::nonZeroExit ||
                error.code() != skippedStepsExitStatus) {
                throw;
            }
            notDone = skippedStepsFrom(error.standardError(), "administrator steps");
        }
    } catch (const std::exception& error) {
        err << error.what() << '\n'
            << "The system bridge was not " << (isSetup ? "configured" : "removed")
            << ": its administrator steps did not run through.\n";
        if (const auto ways = waysToAnAdministratorPrompt(error, isSetup, bridge, caller)) err << *ways << '\n';
        printStatus(bridge.inspectStatus(settings, tlsManager), out);
        return 1;
    }

    if (!isSetup || parts->caTrust) {
        const UserStepsOutcome user =
            isSetup ? bridge.trustRootForUser(tlsManager, progress) : bridge.untrustRootForUser(progress);
        for (const std::string& line : user.done) out << line << '\n';
        notDone.insert(notDone.end(), user.notDone.begin(), user.notDone.end());
    }
    if (notDone.empty()) {
        out << (isSetup ? SystemBridgeService::setupSucceededText : SystemBridgeService::removedText) << '\n';
    } else {
        err << "The system bridge was " << (isSetup ? "set up" : "removed") << " only in part. Not done:\n";
        for (const BridgeStepShortfall& shortfall : notDone) {
            err << "  " << shortfall.step << ": " << shortfall.reason << '\n';
        }
    }
    printStatus(bridge.inspectStatus(settings, tlsManager), out);
    return notDone.empty() ? 0 : 1;
}

} // namespace zentoquarn
