// Folding chosen candidates into the registry's lists.
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/UUID.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <set>

namespace zentoquarn {

namespace {

// The registered site a candidate stands for. A site already answering the
// candidate's domain wins over one at the same folder: updating the folder's
// site to that domain would leave two sites with one domain. A reverse proxy
// serves no folder, so it never matches by folder.
std::optional<std::size_t> matchingSite(const std::vector<LocalSite>& sites, const std::string& domain,
                                        const ImportedSiteCandidate& candidate) {
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (platform::lowercased(sites[i].domain) == domain) {
            return i;
        }
    }
    if (candidate.kind() == SiteServingKind::reverseProxy) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (platform::standardizedPath(sites[i].rootPath) == candidate.rootPath()) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

EnvironmentImportMergeResult EnvironmentImporterService::merge(
    const std::vector<ImportedSiteCandidate>& selectedSites,
    const std::vector<ImportedParkedFolderCandidate>& selectedFolders, const std::vector<LocalSite>& existingSites,
    const std::vector<ParkedFolder>& existingFolders, const EnvironmentImportOptions& options,
    const std::string& primaryTLD, const std::vector<std::string>& configuredTLDs,
    const std::vector<PHPRuntimeInfo>& availablePHPRuntimes) {
    const std::string primary = ZentoQuarnSettings::sanitizeTLDOrDefault(primaryTLD);
    std::set<std::string> configured;
    for (const std::string& tld : configuredTLDs) {
        if (auto sanitized = ZentoQuarnSettings::sanitizeTLD(tld)) {
            configured.insert(*sanitized);
        }
    }

    EnvironmentImportMergeResult result;
    result.sites = existingSites;
    result.parkedFolders = existingFolders;
    std::set<std::string> addedTLDs;
    std::set<std::string> domainsToMint;

    for (const ImportedSiteCandidate& candidate : selectedSites) {
        const DomainParts parts = splitDomainAndTLD(candidate.domain(), candidate.tld());
        const std::string tld = options.tldMode == ImportTLDMode::convertToPrimaryTLD
                                    ? primary
                                    : ZentoQuarnSettings::sanitizeTLD(parts.tld).value_or(primary);
        const std::string domain = FrameworkAndEnvDetector::sanitizeHostLabel(parts.base) + "." + tld;
        bool https = candidate.httpsEnabled();
        if (options.httpsMode == ImportHTTPSMode::enableForAll) {
            https = true;
        } else if (options.httpsMode == ImportHTTPSMode::disableForAll) {
            https = false;
        }
        // Browsers refuse plain HTTP on these TLDs whatever the mode says.
        https = https || ZentoQuarnSettings::isHSTSEnforcedTLD(tld);
        const auto phpBinary = matchPHPBinary(candidate.phpVersionHint(), availablePHPRuntimes);
        if (!configured.contains(tld)) {
            addedTLDs.insert(tld);
        }

        if (auto index = matchingSite(result.sites, domain, candidate)) {
            if (!options.updateExistingSites) {
                ++result.skippedSiteCount;
                continue;
            }
            LocalSite& site = result.sites[*index];
            site.domain = domain;
            site.tld = tld;
            site.documentRoot = candidate.documentRoot();
            site.kind = candidate.kind();
            site.framework = candidate.framework();
            if (candidate.proxyTargetURL()) {
                site.proxyTargetURL = candidate.proxyTargetURL();
            }
            if (phpBinary) {
                site.phpBinaryPath = phpBinary;
            }
            site.httpsEnabled = https;
            if (candidate.detectedDatabase()) {
                site.detectedDatabase = candidate.detectedDatabase();
            }
            ++result.updatedSiteCount;
        } else {
            const bool proxies = candidate.kind() == SiteServingKind::reverseProxy;
            result.sites.push_back(LocalSite::make({
                .id = platform::UUID(),
                .name = candidate.name(),
                .domain = domain,
                .tld = tld,
                .aliases = {},
                .rootPath = candidate.rootPath(),
                .documentRoot = candidate.documentRoot(),
                .kind = candidate.kind(),
                .framework = candidate.framework(),
                .proxyTargetURL = proxies ? candidate.proxyTargetURL() : std::nullopt,
                .phpBinaryPath = phpBinary,
                .httpsEnabled = https,
                .isParked = false,
                .parkedFolderID = std::nullopt,
                .detectedDatabase = candidate.detectedDatabase(),
                .isEnabled = true,
            }));
            ++result.addedSiteCount;
        }
        if (https) {
            domainsToMint.insert(domain);
        }
    }

    if (options.importParkedFolders) {
        std::set<std::string> knownPaths;
        for (const ParkedFolder& folder : existingFolders) {
            knownPaths.insert(platform::standardizedPath(folder.path));
        }
        for (const ImportedParkedFolderCandidate& candidate : selectedFolders) {
            if (!candidate.pathExists()) {
                continue;
            }
            const std::string path = platform::standardizedPath(candidate.path());
            if (!knownPaths.insert(path).second) {
                continue;
            }
            result.parkedFolders.push_back(ParkedFolder{
                .id = platform::UUID(),
                .path = path,
                .addedAt = std::chrono::system_clock::now(),
                .lastScannedAt = std::nullopt,
                .discoveredCount = candidate.discoveredProjectCount(),
            });
            ++result.addedFolderCount;
        }
    }

    SiteRegistryStore::sortByDomain(result.sites);
    result.addedTLDs.assign(addedTLDs.begin(), addedTLDs.end());
    result.httpsSiteDomainsToMint.assign(domainsToMint.begin(), domainsToMint.end());
    return result;
}

} // namespace zentoquarn
