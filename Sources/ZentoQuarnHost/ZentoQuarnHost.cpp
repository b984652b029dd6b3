#include "ZentoQuarnHost/ZentoQuarnHost.hpp"

#include "Platform/BuildInfo.hpp"

#include <iostream>

namespace zentoquarn {

std::string ZentoQuarnHost::banner() {
    std::string line = "zentoquarn-host " + std::string(platform::BuildInfo::version());
    if (!platform::BuildInfo::build().empty()) {
        line += " (build " + std::string(platform::BuildInfo::build()) + ")";
    }
    return line;
}

int ZentoQuarnHost::main(int, char**) {
    std::cout << banner() << '\n';
    return 0;
}

} // namespace zentoquarn
