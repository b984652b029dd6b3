#include "ZentoQuarnCore/Services/StandardizedPath.hpp"

#include "Platform/Paths.hpp"

#include <filesystem>
#include <system_error>

namespace zentoquarn {

std::string standardizedPath(std::string_view path) {
    std::filesystem::path absolute(path);
    if (!absolute.is_absolute()) {
        std::error_code error;
        absolute = std::filesystem::current_path(error) / absolute;
    }
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.ends_with('/')) {
        text.pop_back();
    }
    return text;
}

std::string expandingTilde(std::string_view path) {
    if (path == "~" || path.starts_with("~/")) {
        return platform::Paths::home().string() + std::string(path.substr(1));
    }
    return std::string(path);
}

} // namespace zentoquarn
