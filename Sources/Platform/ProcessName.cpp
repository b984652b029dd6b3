#include "Platform/ProcessName.hpp"

#include <cerrno>

namespace platform {

std::string currentProcessName() {
    // glibc keeps the basename of argv[0] from before main() ran.
    return program_invocation_short_name != nullptr ? std::string(program_invocation_short_name) : std::string();
}

} // namespace platform
