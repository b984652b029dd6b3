#include "Platform/OpenFileLimit.hpp"
#include "ZentoQuarnHost/HostProgram.hpp"

int main(int argc, char** argv) {
    // Every idle client holds a descriptor; the default soft limit would let
    // about a thousand of them shut everyone else out.
    platform::raiseOpenFileLimit();
    return zentoquarn::HostProgram::main(argc, argv);
}
