#pragma once

#include <cstdint>

namespace platform {

// Raises the soft limit on open files to the hard limit, as long-running
// servers do: at the usual soft limit of 1,024 a thousand idle connections
// use up every descriptor and the next client cannot even be accepted.
// Returns the soft limit in force afterwards (unchanged when it could not be
// raised; the process then simply keeps the lower limit).
std::uint64_t raiseOpenFileLimit();

} // namespace platform
