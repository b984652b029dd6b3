#include "ZentoQuarnCore/Services/FileText.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/Unicode.hpp"

namespace zentoquarn {

std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
    try {
        // A folder opens but cannot be read, so it fails here as well.
        return platform::readWholeFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> readUTF8File(const std::filesystem::path& path) {
    auto bytes = readFileBytes(path);
    if (!bytes || !platform::isValidUTF8(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace zentoquarn
