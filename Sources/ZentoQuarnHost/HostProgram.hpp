#pragma once

#include <string>

namespace zentoquarn {

// The `zentoquarn-host` program: the product's servers without the desktop
// application, reporting on standard output, reloading on SIGHUP and on the
// registry-reload notification, stopping on SIGINT or SIGTERM.
struct HostProgram {
    static std::string banner();
    static int main(int argc, char** argv);
};

} // namespace zentoquarn
