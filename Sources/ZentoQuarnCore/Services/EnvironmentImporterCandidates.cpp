// Candidate building: the rules every scanner of the importer shares.
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Paths.hpp"
#include "Platform/TextOrdering.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/ConfigParsers/WebServerConfigParsers.hpp"
#include "ZentoQuarnCore/Services/FileText.hpp"
#include "ZentoQuarnCore/Services/ImportFileSystem.hpp"

#include <algorithm>
#include <unordered_set>

namespace zentoquarn {

namespace {

constexpr std::string_view kFallbackBase = "site";

// A served folder with one of these names usually sits inside the project
// whose root holds one of the markers.
const std::set<std::string>& servedFolderNames() {
    static const std::set<std::string> names = {"public", "web", "dist"};
    return names;
}
const std::array<std::string_view, 3> kProjectMarkers = {"composer.json", "artisan", "package.json"};

// The first non-empty dot-separated piece, or the text itself.
std::string firstLabel(std::string_view text) {
    auto pieces = platform::splitDroppingEmpty(text, ".");
    return pieces.empty() ? std::string(text) : std::string(pieces.front());
}

// The first candidate of each id, in the given order.
template <typename Candidate> std::vector<Candidate> withoutRepeatedIds(const std::vector<Candidate>& candidates) {
    std::unordered_set<std::string> seen;
    std::vector<Candidate> unique;
    for (const auto& candidate : candidates) {
        if (seen.insert(candidate.id()).second) {
            unique.push_back(candidate);
        }
    }
    return unique;
}

// The readable files of a folder of server configuration, by name: (file
// name, text).
std::vector<std::pair<std::string, std::string>> configFilesIn(const std::filesystem::path& folder) {
    auto entries = importfs::visibleEntries(folder);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : entries) {
        if (!importfs::exists(entry) || importfs::isFolder(entry)) {
            continue;
        }
        if (auto text = readUTF8File(entry, maxConfigFileBytes)) {
            files.emplace_back(entry.filename().string(), std::move(*text));
        }
    }
    return files;
}

// The host of a proxy target URL, lower-cased: what lies between "://" and
// the port, path or end.
std::string proxiedHost(std::string_view url) {
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    return platform::lowercased(rest.substr(0, rest.find_first_of(":/?#")));
}

} // namespace

EnvironmentImporterService::DomainParts EnvironmentImporterService::splitDomainAndTLD(std::string_view hostName,
                                                                                      std::string_view fallbackTLD) {
    const std::string cleaned =
        platform::lowercased(platform::trimmedOf(platform::trimmed(hostName), "."));
    auto pieces = platform::splitDroppingEmpty(cleaned, ".");
    if (pieces.size() >= 2) {
        if (auto tld = ZentoQuarnSettings::sanitizeTLD(pieces.back())) {
            pieces.pop_back();
            return {platform::joined(pieces, "."), *tld};
        }
    }
    return {cleaned.empty() ? std::string(kFallbackBase) : cleaned,
            ZentoQuarnSettings::sanitizeTLD(fallbackTLD).value_or(std::string(ZentoQuarnSettings::defaultTLD))};
}

std::optional<std::string> EnvironmentImporterService::matchPHPBinary(const std::optional<std::string>& versionHint,
                                                                      const std::vector<PHPRuntimeInfo>& runtimes) {
    if (!versionHint) {
        return std::nullopt;
    }
    const std::string hint = platform::trimmed(*versionHint);
    if (hint.empty()) {
        return std::nullopt;
    }
    for (const PHPRuntimeInfo& runtime : runtimes) {
        if (runtime.majorMinor == hint) {
            return runtime.binaryPath;
        }
    }
    for (const PHPRuntimeInfo& runtime : runtimes) {
        if (runtime.version.starts_with(hint)) {
            return runtime.binaryPath;
        }
    }
    return std::nullopt;
}

std::optional<ImportedSiteCandidate> EnvironmentImporterService::buildCandidate(const ParsedVirtualHostRecord& record,
                                                                                ExternalEnvironmentSource source,
                                                                                const std::string& fallbackTLD,
                                                                                const std::string& originNote) const {
    const bool proxies = record.proxyPassURL.has_value();
    if (!record.documentRoot && !proxies) {
        return std::nullopt;
    }
    const DomainParts parts = splitDomainAndTLD(record.serverName, fallbackTLD);

    std::string rootPath;
    std::string documentRoot;
    if (record.documentRoot) {
        documentRoot = platform::standardizedPath(platform::expandingTilde(*record.documentRoot));
        rootPath = documentRoot;
        const std::filesystem::path served(documentRoot);
        if (servedFolderNames().contains(platform::lowercased(served.filename().string()))) {
            const auto project = served.parent_path();
            const bool hasMarker = std::any_of(kProjectMarkers.begin(), kProjectMarkers.end(), [&](std::string_view marker) {
                return importfs::hasEntry(project / marker);
            });
            if (hasMarker) {
                rootPath = project.string();
            }
        }
    } else {
        // A proxy serves no files; its folder is only a place holder.
        rootPath = platform::Paths::home().string();
        documentRoot = rootPath;
    }

    const bool pathExists = proxies || importfs::isFolder(rootPath);
    std::optional<ProjectDetectionResult> detection;
    if (record.documentRoot && pathExists) {
        detection = FrameworkAndEnvDetector::detect(rootPath);
    }

    SiteServingKind kind = SiteServingKind::php;
    DetectedFramework framework = DetectedFramework::genericPHP;
    if (proxies) {
        kind = SiteServingKind::reverseProxy;
        framework = detection ? detection->framework : DetectedFramework::vite;
    } else if (detection) {
        kind = detection->servingKind;
        framework = detection->framework;
    }

    return ImportedSiteCandidate({
        .source = source,
        .name = firstLabel(parts.base),
        .domain = FrameworkAndEnvDetector::sanitizeHostLabel(parts.base) + "." + parts.tld,
        .tld = parts.tld,
        .rootPath = rootPath,
        .documentRoot = documentRoot,
        .kind = kind,
        .framework = framework,
        .proxyTargetURL = proxies ? record.proxyPassURL
                                  : (detection ? detection->suggestedProxyURL : std::nullopt),
        .httpsEnabled = record.httpsEnabled,
        .phpVersionHint = record.phpVersionHint,
        .detectedDatabase = detection ? detection->detectedDatabase : std::nullopt,
        .pathExists = pathExists,
        .originNote = originNote,
    });
}

std::vector<ParsedVirtualHostRecord> EnvironmentImporterService::parseGenericWebServerFile(
    std::string_view content, const std::string& fileName) const {
    const std::string lowerName = platform::lowercased(fileName);
    if (lowerName.find("caddy") != std::string::npos) {
        return WebServerConfigParsers::parseCaddyfile(content);
    }
    if (platform::asciiLowercased(content).find("<virtualhost") != std::string::npos) {
        return WebServerConfigParsers::parseApacheVHosts(content);
    }
    if (content.find("server_name") != std::string_view::npos || content.find("proxy_pass") != std::string_view::npos ||
        content.find("fastcgi_pass") != std::string_view::npos) {
        std::string fallback = fileName;
        if (lowerName.ends_with(".conf")) {
            fallback.resize(fallback.size() - 5);
        }
        return WebServerConfigParsers::parseNginxConfig(content, fallback);
    }
    // nginx's conf.d often holds files that only declare upstream blocks: no site.
    if (!WebServerConfigParsers::parseNginxUpstreamNames(content).empty()) {
        return {};
    }
    return WebServerConfigParsers::parseCaddyfile(content);
}

void EnvironmentImporterService::addRecordCandidates(const std::vector<ParsedVirtualHostRecord>& records,
                                                     ExternalEnvironmentSource source, const std::string& fallbackTLD,
                                                     const std::string& originNote,
                                                     std::vector<ImportedSiteCandidate>& sites,
                                                     importfs::LeftOut* leftOut,
                                                     const std::set<std::string>& upstreams) const {
    for (const ParsedVirtualHostRecord& record : records) {
        // nginx sends such a proxy to the block's servers; as a URL the name
        // reaches no host, so the site would only ever answer 502.
        if (const auto upstream = record.proxyPassURL ? proxiedHost(*record.proxyPassURL) : std::string();
            upstreams.contains(upstream)) {
            if (leftOut != nullptr) {
                leftOut->reasons.push_back(record.serverName + " left out: its proxy_pass names the upstream block " +
                                           upstream + ", which cannot be imported as a proxy target");
            }
            continue;
        }
        if (auto candidate = buildCandidate(record, source, fallbackTLD, originNote)) {
            sites.push_back(std::move(*candidate));
        } else if (leftOut != nullptr) {
            leftOut->reasons.push_back(record.serverName + " left out: it names no document root");
        }
    }
}

std::vector<ImportedSiteCandidate> EnvironmentImporterService::scanConfigDirectory(
    const std::filesystem::path& folder, ExternalEnvironmentSource source, const std::string& fallbackTLD,
    importfs::LeftOut* leftOut, const std::set<std::string>& knownUpstreams) const {
    const auto files = configFilesIn(folder);
    std::set<std::string> upstreams = knownUpstreams;
    for (const auto& [fileName, text] : files) {
        upstreams.merge(WebServerConfigParsers::parseNginxUpstreamNames(text));
    }
    std::vector<ImportedSiteCandidate> sites;
    for (const auto& [fileName, text] : files) {
        addRecordCandidates(parseGenericWebServerFile(text, fileName), source, fallbackTLD, fileName, sites, leftOut,
                            upstreams);
    }
    return sites;
}

std::set<std::string> EnvironmentImporterService::nginxUpstreamsIn(const std::vector<std::filesystem::path>& folders) {
    std::set<std::string> upstreams;
    for (const auto& folder : folders) {
        for (const auto& [fileName, text] : configFilesIn(folder)) {
            upstreams.merge(WebServerConfigParsers::parseNginxUpstreamNames(text));
        }
    }
    return upstreams;
}

std::vector<ImportedSiteCandidate> EnvironmentImporterService::scanProjectDirectory(
    const std::filesystem::path& folder, ExternalEnvironmentSource source, const std::string& fallbackTLD,
    const std::set<std::string>& ignoredNames, const std::string& originLabel, const NginxOverrides& nginxOverrides,
    const std::set<std::string>& certHTTPSDomains) const {
    auto entries = importfs::visibleEntries(folder);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return platform::localizedCaseInsensitiveLess(a.filename().string(), b.filename().string());
    });

    std::vector<ImportedSiteCandidate> sites;
    for (const auto& entry : entries) {
        const std::string name = entry.filename().string();
        if (ignoredNames.contains(name) || ignoredNames.contains(platform::lowercased(name))) {
            continue;
        }
        // The entry itself must be a folder: a link to one is not followed.
        std::error_code error;
        const auto type = std::filesystem::symlink_status(entry, error).type();
        if (error || type != std::filesystem::file_type::directory) {
            continue;
        }

        const std::string rootPath = platform::standardizedPath(entry.string());
        const ProjectDetectionResult detection = FrameworkAndEnvDetector::detect(rootPath);
        const std::string primaryKey = FrameworkAndEnvDetector::domainLabel(name) + "." + fallbackTLD;
        const std::string secondKey = platform::lowercased(name) + "." + fallbackTLD;

        const auto [override, https] = matchOverride(nginxOverrides, certHTTPSDomains, primaryKey, secondKey);
        const bool proxies = override != nullptr && override->proxyPassURL.has_value();

        sites.emplace_back(ImportedSiteCandidate::Fields{
            .source = source,
            .name = name,
            .domain = primaryKey,
            .tld = fallbackTLD,
            .rootPath = rootPath,
            .documentRoot = override != nullptr && override->documentRoot ? *override->documentRoot
                                                                           : detection.documentRoot,
            .kind = proxies ? SiteServingKind::reverseProxy : detection.servingKind,
            .framework = detection.framework,
            .proxyTargetURL = proxies ? override->proxyPassURL : detection.suggestedProxyURL,
            .httpsEnabled = https,
            .phpVersionHint = override != nullptr ? override->phpVersionHint : std::nullopt,
            .detectedDatabase = detection.detectedDatabase,
            .pathExists = true,
            .originNote = originLabel,
        });
    }
    return sites;
}

EnvironmentImporterService::OverrideMatch
EnvironmentImporterService::matchOverride(const NginxOverrides& overrides, const std::set<std::string>& certificateNames,
                                          const std::string& primaryKey, const std::string& secondKey) {
    OverrideMatch match;
    if (auto found = overrides.find(primaryKey); found != overrides.end()) {
        match.record = &found->second;
    } else if (auto second = overrides.find(secondKey); second != overrides.end()) {
        match.record = &second->second;
    }
    match.httpsEnabled = (match.record != nullptr && match.record->httpsEnabled) ||
                         certificateNames.contains(primaryKey) || certificateNames.contains(secondKey);
    return match;
}

std::vector<ImportedSiteCandidate>
EnvironmentImporterService::deduplicateSiteCandidates(const std::vector<ImportedSiteCandidate>& sites) const {
    return withoutRepeatedIds(sites);
}

std::vector<ImportedParkedFolderCandidate> EnvironmentImporterService::deduplicateFolderCandidates(
    const std::vector<ImportedParkedFolderCandidate>& folders) const {
    return withoutRepeatedIds(folders);
}

} // namespace zentoquarn
