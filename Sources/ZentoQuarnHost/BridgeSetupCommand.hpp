#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

class SystemBridgeService;

// `zentoquarn-host setup [--resolver] [--port-redirect] [--trust-ca]` and
// `zentoquarn-host teardown`: the one administrator step that installs (all
// three parts when none is named) or removes the system bridge, followed by
// the bridge's status as the inspection then sees it. Once the administrator
// script has run, the running host (or desktop application) of this user,
// which the instance lock names, is told to reload, with or without a session
// bus, so its URLs and redirects follow the bridge at once; the run says
// whether it could be told.
//
// The administrator script does what needs root; the root's trust in the
// user's own browser databases is added (or removed) after it, as the user.
// The run ends with one verdict: success only when every step asked for was
// carried out, otherwise each step that was not, with its reason.
//
// A run as root on behalf of another user (through sudo or pkexec, or su in
// their login session) would set up root's bridge, not theirs: it is refused
// before any step. A run as root in root's own login session first says
// whose settings and root CA it uses.
//
// `arguments` are the host's arguments after the program name. Absent when
// the first one is neither command word; otherwise the exit status: 0 when
// every step was done, 1 when one was not (or the script failed or was
// refused), 2 for a wrong option.
std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                         std::ostream& err);

// Who runs the command, as it finds out.
struct BridgeCommandCaller {
    // The user the command runs as (its effective user).
    std::uint32_t user = 0;
    // The kernel's record of the user whose login session the process belongs
    // to: "4294967295" when it belongs to none (a service, a container).
    std::filesystem::path loginUIDFile;

    static constexpr std::string_view ownLoginUIDFile = "/proc/self/loginuid";
    // This process.
    static BridgeCommandCaller current();
};

// The same with the system's bridge and the caller given (tests pass a bridge
// whose folders and prompt they choose, and the caller they play).
std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, const SystemBridgeService& bridge,
                                         std::ostream& out, std::ostream& err,
                                         const BridgeCommandCaller& caller = BridgeCommandCaller::current());

} // namespace zentoquarn
