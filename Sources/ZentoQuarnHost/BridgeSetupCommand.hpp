#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

// `zentoquarn-host setup [--resolver] [--port-redirect] [--trust-ca]` and
// `zentoquarn-host teardown`: the one administrator step that installs (all
// three parts when none is named) or removes the system bridge, followed by
// the bridge's status as the inspection then sees it.
//
// `arguments` are the host's arguments after the program name. Absent when
// the first one is neither command word; otherwise the exit status: 0 when
// the script ran, 1 when it failed or was refused, 2 for a wrong option.
std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                         std::ostream& err);

} // namespace zentoquarn
