#include "ZentoQuarnCore/Services/SystemBridgeBackend.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <algorithm>

namespace zentoquarn {

std::filesystem::path ResolverFileLayout::filePathFor(std::string_view tld) const {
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

bool SystemBridgeBackend::routesTLDToResponder(std::string_view tld, std::uint16_t dnsPort) const {
    auto text = readBridgeFile(resolverLayout().filePathFor(tld));
    return text && resolverTextPointsAtResponder(*text, tld, dnsPort);
}

std::vector<BridgeStepShortfall> skippedStepsFrom(std::string_view standardError, std::string_view fallbackStep) {
    std::vector<BridgeStepShortfall> skipped;
    for (std::string_view line : platform::splitLines(standardError)) {
        if (!line.starts_with(skippedStepPrefix)) continue;
        line.remove_prefix(skippedStepPrefix.size());
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        skipped.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 2))});
    }
    if (skipped.empty()) skipped.push_back({std::string(fallbackStep), platform::trimmed(standardError)});
    return skipped;
}

zentokit::ZentoProcessError privilegedRunFailure(std::int32_t exitCode, std::string_view standardError) {
    std::string text = platform::trimmed(standardError);
    if (text.empty()) {
        text = SystemBridgeService::authorizationCancelledText;
    }
    return zentokit::ZentoProcessError::nonZeroExit(exitCode, std::move(text));
}

std::string shellQuoted(std::string_view value) {
    std::string word = "'";
    for (char c : value) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

std::vector<std::string> sanitizedTLDs(const std::vector<std::string>& tlds) {
    std::vector<std::string> clean;
    for (const std::string& tld : tlds) {
        if (auto sanitized = ZentoQuarnSettings::sanitizeTLD(tld)) {
            clean.push_back(std::move(*sanitized));
        }
    }
    return clean;
}

std::vector<std::string> uninstallTLDs(const std::vector<std::string>& configured,
                                       const std::vector<std::string>& stale) {
    std::vector<std::string> all = configured;
    all.insert(all.end(), stale.begin(), stale.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::string unnamedPortHolder(std::uint16_t port) { return "another process on :" + std::to_string(port); }

std::string unlistedPortListener(std::uint16_t port) { return "port :" + std::to_string(port) + " listener"; }

} // namespace zentoquarn
