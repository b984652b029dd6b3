// link, unlink, park and unpark: the commands that add and remove registry entries.

#include "Platform/FilePath.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCLI/CommandSupport.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

namespace zentoquarn {

namespace {

const std::set<std::string> kLinkFlagsWithValues = {"--path", "--proxy", "--tld", "--alias"};

bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The wildcard TLD of a host name: its last non-empty label, when valid.
std::optional<std::string> tldOfHost(const std::string& host) {
    std::string_view rest = host;
    while (!rest.empty() && rest.back() == '.') {
        rest.remove_suffix(1);
    }
    auto dot = rest.rfind('.');
    return ZentoQuarnSettings::sanitizeTLD(dot == std::string_view::npos ? rest : rest.substr(dot + 1));
}

// The extra TLDs the settings need so that every name of the site is served.
std::vector<std::string> extraTLDsCovering(const ZentoQuarnSettings& settings, const LocalSite& site) {
    std::vector<std::string> extras = settings.extraTLDs;
    for (const std::string& host : site.allHostnames()) {
        auto tld = tldOfHost(host);
        if (tld && *tld != settings.primaryTLD) {
            extras.push_back(*tld);
        }
    }
    return ZentoQuarnSettings::normalizeExtraTLDs(extras, settings.primaryTLD);
}

} // namespace

int ZentoQuarnCLIRunner::cmdLink(const CommandArguments& args) {
    const auto lock = cli::lockRegistry(*this, "Error saving sites.json: ");
    if (!lock) {
        return 1;
    }
    ZentoQuarnSettings settings = store.loadSettings();
    SiteRegistrySnapshot registry = store.loadRegistry();

    const auto resolved = cli::absoluteFolder(value("--path", args).value_or("."));
    if (!resolved) {
        return 1;
    }
    const std::string& folder = *resolved;
    if (!isDirectory(folder)) {
        std::cerr << "Error: directory not found: " << folder << '\n';
        return 1;
    }
    if (cli::refuseRootFolder(folder)) {
        return 1;
    }

    auto positional = firstPositionalArg(args, kLinkFlagsWithValues);
    const std::string name = positional.value_or(platform::lastPathComponent(folder));
    const std::string label = FrameworkAndEnvDetector::sanitizeHostLabel(name);
    const std::string tld = ZentoQuarnSettings::sanitizeTLD(value("--tld", args).value_or(settings.primaryTLD))
                                .value_or(settings.primaryTLD);
    const std::string domain = label + "." + tld;
    const std::vector<std::string> aliases = LocalSite::normalizeAliases(allValues("--alias", args), domain);
    const ProjectDetectionResult detected = FrameworkAndEnvDetector::detect(folder);
    const auto proxy = value("--proxy", args);
    const bool httpsEnabled =
        hasFlag("--https", args) || settings.defaultHTTPSEnabled || ZentoQuarnSettings::isHSTSEnforcedTLD(tld);

    std::vector<LocalSite>& sites = registry.sites;
    auto existing = std::find_if(sites.begin(), sites.end(), [&](const LocalSite& site) {
        return platform::lowercased(site.domain) == domain || platform::standardizedPath(site.rootPath) == folder;
    });

    LocalSite fields;
    fields.id = existing != sites.end() ? existing->id : platform::UUID();
    fields.name = name;
    fields.domain = domain;
    fields.tld = tld;
    fields.aliases =
        !aliases.empty() ? aliases : (existing != sites.end() ? existing->aliases : std::vector<std::string>{});
    fields.rootPath = folder;
    fields.documentRoot = detected.documentRoot;
    fields.kind = proxy ? SiteServingKind::reverseProxy : detected.servingKind;
    fields.framework = detected.framework;
    if (proxy) {
        fields.proxyTargetURL = proxy;
    } else if (detected.servingKind == SiteServingKind::reverseProxy) {
        fields.proxyTargetURL = detected.suggestedProxyURL;
    }
    fields.phpBinaryPath = existing != sites.end() ? existing->phpBinaryPath : std::nullopt;
    fields.httpsEnabled = httpsEnabled;
    fields.isParked = false;
    fields.parkedFolderID = std::nullopt;
    fields.detectedDatabase = detected.detectedDatabase;
    fields.isEnabled = true;
    const LocalSite site = LocalSite::make(fields);

    if (existing != sites.end()) {
        *existing = site;
    } else {
        sites.push_back(site);
    }
    SiteRegistryStore::sortByDomain(sites);

    std::vector<std::string> extras = extraTLDsCovering(settings, site);
    if (extras != settings.extraTLDs) {
        settings.extraTLDs = std::move(extras);
        cli::saveSettingsQuietly(*this, settings);
    }

    if (!cli::saveRegistry(*this, sites, registry.parkedFolders, "Error saving sites.json: ")) {
        return 1;
    }
    // The site is linked either way; a certificate that could not be made is
    // reported after the link, and the command fails so that scripts notice.
    const bool certificatesMade = !site.httpsEnabled || cli::mintCertificates(*this, site);

    const std::string url =
        site.urlString(settings.httpPort, settings.httpsPort, cli::isPortBridgeActive(*this, settings));
    std::cout << "Linked " << site.domain << " -> " << site.rootPath << '\n'
              << "URL: " << url << " (" << displayName(site.framework) << ", " << (site.httpsEnabled ? "HTTPS" : "HTTP")
              << ")\n";
    return certificatesMade ? 0 : 1;
}

int ZentoQuarnCLIRunner::cmdUnlink(const CommandArguments& args) {
    const auto lock = cli::lockRegistry(*this, "Error saving sites.json: ");
    if (!lock) {
        return 1;
    }
    SiteRegistrySnapshot registry = store.loadRegistry();
    const std::string target = args.empty() ? std::string() : platform::lowercased(args.front());

    std::vector<LocalSite>& sites = registry.sites;
    const std::size_t before = sites.size();
    if (!target.empty()) {
        std::erase_if(sites, [&](const LocalSite& site) {
            return platform::lowercased(site.domain) == target || platform::lowercased(site.name) == target;
        });
    } else {
        const auto here = cli::currentDirectory();
        if (!here) {
            cli::reportMissingCurrentDirectory();
            return 1;
        }
        std::erase_if(sites, [&](const LocalSite& site) { return platform::standardizedPath(site.rootPath) == *here; });
    }
    const std::size_t removed = before - sites.size();
    if (removed == 0) {
        std::cerr << "No matching site found to unlink.\n";
        return 1;
    }

    if (!cli::saveRegistry(*this, sites, registry.parkedFolders, "Error saving sites.json: ")) {
        return 1;
    }
    std::cout << "Unlinked " << removed << " site(s).\n";
    return 0;
}

int ZentoQuarnCLIRunner::cmdPark(const CommandArguments& args) {
    const auto lock = cli::lockRegistry(*this, "Error saving registry: ");
    if (!lock) {
        return 1;
    }
    ZentoQuarnSettings settings = store.loadSettings();
    SiteRegistrySnapshot registry = store.loadRegistry();

    const auto resolved = cli::absoluteFolder(platform::expandingTilde(args.empty() ? "." : args.front()));
    if (!resolved) {
        return 1;
    }
    const std::string& folder = *resolved;
    if (!isDirectory(folder)) {
        std::cerr << "Error: folder does not exist: " << folder << '\n';
        return 1;
    }
    if (cli::refuseRootFolder(folder)) {
        return 1;
    }

    std::vector<ParkedFolder>& folders = registry.parkedFolders;
    bool alreadyParked =
        std::any_of(folders.begin(), folders.end(), [&](const ParkedFolder& parked) { return parked.path == folder; });
    if (!alreadyParked) {
        ParkedFolder parked;
        parked.id = platform::UUID();
        parked.path = folder;
        parked.addedAt =
            std::chrono::time_point_cast<platform::iso8601::TimePoint::duration>(std::chrono::system_clock::now());
        parked.lastScannedAt = std::nullopt;
        parked.discoveredCount = 0;
        folders.push_back(parked);
    }

    auto scan = store.scanParkedFolders(folders, registry.sites, settings.primaryTLD, settings.defaultHTTPSEnabled);
    if (!cli::saveRegistry(*this, scan.sites, scan.updatedFolders, "Error saving registry: ")) {
        return 1;
    }
    std::cout << "Parked " << folder << " (" << scan.sites.size() << " total sites).\n";
    return 0;
}

int ZentoQuarnCLIRunner::cmdUnpark(const CommandArguments& args) {
    const auto lock = cli::lockRegistry(*this, "Error saving registry: ");
    if (!lock) {
        return 1;
    }
    SiteRegistrySnapshot registry = store.loadRegistry();

    const auto resolved = cli::absoluteFolder(platform::expandingTilde(args.empty() ? "." : args.front()));
    if (!resolved) {
        return 1;
    }
    const std::string& folder = *resolved;

    std::vector<platform::UUID> removedIDs;
    std::erase_if(registry.parkedFolders, [&](const ParkedFolder& parked) {
        if (platform::standardizedPath(parked.path) != folder) {
            return false;
        }
        removedIDs.push_back(parked.id);
        return true;
    });
    if (removedIDs.empty()) {
        std::cerr << "Folder is not parked: " << folder << '\n';
        return 1;
    }
    // Sites linked inside the folder stay; only what the folder's scan found goes.
    std::erase_if(registry.sites, [&](const LocalSite& site) {
        return site.isParked && site.parkedFolderID &&
               std::find(removedIDs.begin(), removedIDs.end(), *site.parkedFolderID) != removedIDs.end();
    });

    if (!cli::saveRegistry(*this, registry.sites, registry.parkedFolders, "Error saving registry: ")) {
        return 1;
    }
    std::cout << "Unparked " << folder << ".\n";
    return 0;
}

} // namespace zentoquarn
