#pragma once

#include <string>

namespace platform {

// The running program's name as it was started, without its folder
// ("zentoquarn" for /usr/bin/zentoquarn); not cut to the kernel's 15 bytes.
std::string currentProcessName();

} // namespace platform
