#pragma once

#include <iosfwd>
#include <optional>
#include <string>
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
// A run as root on behalf of another user (through sudo or pkexec) would set
// up root's bridge, not theirs: it is refused before any step.
//
// `arguments` are the host's arguments after the program name. Absent when
// the first one is neither command word; otherwise the exit status: 0 when
// every step was done, 1 when one was not (or the script failed or was
// refused), 2 for a wrong option.
std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                         std::ostream& err);
// The same with the system's bridge given (tests pass one whose folders and
// prompt they choose).
std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, const SystemBridgeService& bridge,
                                         std::ostream& out, std::ostream& err);

} // namespace zentoquarn
