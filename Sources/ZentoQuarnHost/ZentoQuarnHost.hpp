#pragma once

#include <string>

namespace zentoquarn {

// The headless host that runs the product's servers from the user's registry
// and settings. Until the servers are part of this build it only announces
// its version.
struct ZentoQuarnHost {
    static std::string banner();
    static int main(int argc, char** argv);
};

} // namespace zentoquarn
