#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zentoquarn {

// `zentoquarn-host suite status [--json]`: prints the suite's live board once:
// the virtual-memory summary and the statuses and tiles published within the
// last 30 seconds by live processes; with --json as one JSON object.
// `arguments` are those after "status". Returns the exit status (2: usage).
int runSuiteStatus(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

extern const char* const kSuiteStatusUsage;

} // namespace zentoquarn
