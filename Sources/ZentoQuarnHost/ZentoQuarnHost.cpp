#include "ZentoQuarnHost/ZentoQuarnHost.hpp"

#include "Platform/BuildInfo.hpp"
#include "ZentoQuarnHost/BridgeSetupCommand.hpp"

#include <iostream>
#include <vector>

namespace zentoquarn {

std::string ZentoQuarnHost::banner() {
    std::string line = "zentoquarn-host " + std::string(platform::BuildInfo::version());
    if (!platform::BuildInfo::build().empty()) {
        line += " (build " + std::string(platform::BuildInfo::build()) + ")";
    }
    return line;
}

int ZentoQuarnHost::main(int argc, char** argv) {
    if (auto status = runBridgeSetupCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr)) {
        return *status;
    }
    std::cout << banner() << '\n';
    return 0;
}

} // namespace zentoquarn
