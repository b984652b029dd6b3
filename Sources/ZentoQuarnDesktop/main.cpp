#include "Platform/OpenFileLimit.hpp"
#include "ZentoQuarnDesktop/DesktopProgram.hpp"

int main(int argc, char** argv) {
    // Every idle client holds a descriptor; the default soft limit would let
    // about a thousand of them shut everyone else out.
    platform::raiseOpenFileLimit();
    return zentoquarn::DesktopProgram::main(argc, argv);
}
