#include "Platform/OpenFileLimit.hpp"
#include "ZentoQuarnHost/ZentoQuarnHost.hpp"

int main(int argc, char** argv) {
    // Every idle client holds a descriptor; the default soft limit would let
    // about a thousand of them shut everyone else out.
    platform::raiseOpenFileLimit();
    return zentoquarn::ZentoQuarnHost::main(argc, argv);
}
