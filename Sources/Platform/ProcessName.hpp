#pragma once

#include <string>

namespace platform {

// The file name of the running program ("zentoquarn-desktop" for
// /usr/bin/zentoquarn-desktop), whatever its argument zero says; never the
// kernel's `comm`, which is cut to 15 bytes.
std::string currentProcessName();

} // namespace platform
