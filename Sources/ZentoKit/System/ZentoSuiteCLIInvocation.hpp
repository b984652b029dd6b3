#pragma once

#include <string>
#include <vector>

#include "ZentoKit/System/ZentoSuiteApp.hpp"

namespace zentokit {

// A sibling's command-line call: whose tool runs, and the arguments after the
// program name, passed as they are (never through a shell).
struct ZentoSuiteCLIInvocation {
    ZentoSuiteApp targetApp = ZentoSuiteApp::zentoQuarn;
    std::vector<std::string> arguments;

    bool operator==(const ZentoSuiteCLIInvocation&) const = default;
};

} // namespace zentokit
