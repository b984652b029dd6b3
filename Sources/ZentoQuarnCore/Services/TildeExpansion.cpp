#include "ZentoQuarnCore/Services/TildeExpansion.hpp"

#include "Platform/Paths.hpp"

namespace zentoquarn {

std::string expandingTilde(std::string_view path) {
    if (path == "~" || path.starts_with("~/")) {
        return platform::Paths::home().string() + std::string(path.substr(1));
    }
    return std::string(path);
}

} // namespace zentoquarn
