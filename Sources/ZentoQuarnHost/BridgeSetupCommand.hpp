#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

// `zentoquarn-host setup [--resolver] [--port-redirect] [--trust-ca]` and
// `zentoquarn-host teardown`: the one administrator step that installs (all
// three parts when none is named) or removes the system bridge, followed by
// the bridge's status as the inspection then sees it. Once the administrator
// script has run, a running host is told to reload (the registry-reload
// notification), so its URLs and redirects follow the bridge at once.
//
// The administrator script does what needs root; the root's trust in the
// user's own browser databases is added (or removed) after it, as the user.
// The run ends with one verdict: success only when every step asked for was
// carried out, otherwise each step that was not, with its reason.
//
// `arguments` are the host's arguments after the program name. Absent when
// the first one is neither command word; otherwise the exit status: 0 when
// every step was done, 1 when one was not (or the script failed or was
// refused), 2 for a wrong option.
std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                         std::ostream& err);

} // namespace zentoquarn
