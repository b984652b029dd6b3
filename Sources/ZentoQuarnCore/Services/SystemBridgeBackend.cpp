#include "ZentoQuarnCore/Services/SystemBridgeBackend.hpp"

#include "Platform/ReadFile.hpp"

namespace zentoquarn {

std::filesystem::path ResolverFileLayout::fileFor(std::string_view tld) const {
    return directory / (fileNamePrefix + std::string(tld) + fileNameSuffix);
}

std::optional<std::string> ResolverFileLayout::tldPart(std::string_view fileName) const {
    if (fileName.size() <= fileNamePrefix.size() + fileNameSuffix.size() || !fileName.starts_with(fileNamePrefix) ||
        !fileName.ends_with(fileNameSuffix)) {
        return std::nullopt;
    }
    fileName.remove_prefix(fileNamePrefix.size());
    fileName.remove_suffix(fileNameSuffix.size());
    return std::string(fileName);
}

std::optional<std::string> readBridgeFile(const std::filesystem::path& path) {
    try {
        return platform::readWholeFile(path);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

std::string unnamedPortHolder(std::uint16_t port) { return "another process on :" + std::to_string(port); }

std::string unlistedPortListener(std::uint16_t port) { return "port :" + std::to_string(port) + " listener"; }

} // namespace zentoquarn
