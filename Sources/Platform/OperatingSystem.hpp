#pragma once

namespace platform {

// Whether the running kernel is Linux (asked of the kernel, not of the build),
// for the few places that pick a backend per system at run time.
bool isRunningOnLinux();

} // namespace platform
