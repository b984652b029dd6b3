#include "Platform/OperatingSystem.hpp"

#include <string_view>
#include <sys/utsname.h>

namespace platform {

bool isRunningOnLinux() {
    utsname name{};
    return ::uname(&name) == 0 && std::string_view(name.sysname) == "Linux";
}

} // namespace platform
