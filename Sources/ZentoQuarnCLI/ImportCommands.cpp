// The "import" and "env" commands of the runner.
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Paths.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCLI/CommandSupport.hpp"
#include "ZentoQuarnCore/Models/EnvironmentScanLocations.hpp"
#include "ZentoQuarnCore/Services/DotEnvSurgicalEditor.hpp"
#include "ZentoQuarnCore/Services/RuntimeDiscoveryService.hpp"

#include <algorithm>
#include <iostream>

namespace zentoquarn {

namespace {

constexpr std::string_view kPreviewHeader = "Detected external environments (read-only preview):";
constexpr std::string_view kPreviewHint =
    "\nRun `zentoquarn import --apply` (add `--convert-tld` or `--https` if desired) to import.";
constexpr std::string_view kNotLinked = "Current directory is not linked in ZentoQuarn. Run `zentoquarn link` first.";
// cmdEnv also takes "url" for "sync" and "smtp" for "mail"; the text names only the main word of
// each pair.
constexpr std::string_view kEnvUsage = "Usage: zentoquarn env <sync|mail>";

// The words a "--source" filter is matched against, as substrings. The usage
// text offers "nginx", so the web-server source answers to the names of its
// two servers as well as to its badge and raw value.
std::vector<std::string> sourceKeywords(ExternalEnvironmentSource source) {
    // Lowercased because cmdImport lowercases the filter and the search in importFilterSelects is
    // case-sensitive.
    std::vector<std::string> words = {platform::lowercased(shortBadge(source)), platform::lowercased(rawValue(source))};
    if (source == ExternalEnvironmentSource::homebrewWebServer) {
        words.emplace_back("nginx");
        words.emplace_back("apache");
    }
    return words;
}

// Five characters: a missing folder first, then the scheme.
std::string_view statusColumn(const ImportedSiteCandidate& site) {
    // Checked before the scheme because an import with --apply drops a site without its folder,
    // whatever its scheme. The padding in "MISS " and "HTTP " keeps the column as wide as "HTTPS".
    if (!site.pathExists()) {
        return "MISS ";
    }
    return site.httpsEnabled() ? "HTTPS" : "HTTP ";
}

} // namespace

// Decides for sites and parked folders alike. An absent or empty filter selects every source.
// Otherwise the filter must already be lowercase, and it is enough that one keyword of the source
// contains it.
bool ZentoQuarnCLIRunner::importFilterSelects(ExternalEnvironmentSource source, const std::optional<std::string>& filter) {
    if (!filter || filter->empty()) {
        return true;
    }
    for (const std::string& word : sourceKeywords(source)) {
        // The filter is looked for inside the word, not the word inside the filter: "ngin" finds
        // "nginx", but "nginx2" does not.
        if (word.find(*filter) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Scans and filters first, then either prints the candidates or, with --apply, merges them into
// the registry. The preview returns before the lock and before any save, so it changes neither the
// registry nor the settings. A failed lock or registry save answers 1.
int ZentoQuarnCLIRunner::cmdImport(const CommandArguments& args) {
    ZentoQuarnSettings settings = store.loadSettings();
    const auto locations = EnvironmentScanLocations::linuxDefaults(platform::Paths::home());
    // Scanned before the lock is taken, so that an import does not hold the registry during the
    // scan.
    const EnvironmentImportReport report = importer.scanAll(settings.primaryTLD, locations);

    std::optional<std::string> filter;
    // The class name is needed: the variable declared here is also called value and hides the
    // member function within its own initializer.
    if (auto value = ZentoQuarnCLIRunner::value("--source", args)) {
        filter = platform::lowercased(*value);
    }
    std::vector<ImportedSiteCandidate> sites;
    for (const auto& site : report.sites) {
        if (importFilterSelects(site.source(), filter)) {
            sites.push_back(site);
        }
    }

    if (!hasFlag("--apply", args)) {
        std::cout << kPreviewHeader << '\n';
        // The filter does not narrow this summary of sources; it applies only to the site list
        // below.
        for (const auto& scan : report.detectedSources()) {
            std::cout << "  \u2022 " << displayName(scan.source) << ": " << scan.note << '\n';
        }
        std::cout << '\n';
        for (const auto& site : sites) {
            std::cout << "  [" << shortBadge(site.source()) << "] [" << statusColumn(site) << "] " << site.domain()
                      << " -> " << site.rootPath();
            if (site.phpVersionHint()) {
                std::cout << " PHP " << *site.phpVersionHint();
            }
            std::cout << '\n';
        }
        std::cout << kPreviewHint << '\n';
        return 0;
    }

    // Held until the function returns, so loading, merging and saving happen as one step. A
    // registry loaded before the lock could be out of date, and saving the merge would then undo
    // another command's change.
    const auto lock = cli::lockRegistry(*this, "Import failed: ");
    if (!lock) {
        return 1;
    }
    // Read again under the lock: the settings are saved below when new TLDs appear.
    settings = store.loadSettings();
    const SiteRegistrySnapshot registry = store.loadRegistry();
    const auto runtimes = RuntimeDiscoveryService().discoverAll().phpRuntimes;

    std::vector<ImportedSiteCandidate> selectedSites;
    // Sites the preview marks as MISS are left out here. The merge never sees them, so the skipped
    // count printed at the end does not include them.
    for (const auto& site : sites) {
        if (site.pathExists()) {
            selectedSites.push_back(site);
        }
    }
    std::vector<ImportedParkedFolderCandidate> selectedFolders;
    for (const auto& folder : report.parkedFolders) {
        // Parked folders pass the same two tests as sites, the source filter and an existing
        // folder, although the preview prints no list of them.
        if (importFilterSelects(folder.source(), filter) && folder.pathExists()) {
            selectedFolders.push_back(folder);
        }
    }
    // Without flags the import keeps the TLDs and the HTTPS state as they were found, and
    // updateExistingSites stays off.
    const EnvironmentImportOptions options{
        .tldMode = hasFlag("--convert-tld", args) ? ImportTLDMode::convertToPrimaryTLD : ImportTLDMode::preserveOriginal,
        .httpsMode = hasFlag("--https", args) ? ImportHTTPSMode::enableForAll : ImportHTTPSMode::preserveOriginal,
        .importParkedFolders = true,
        .updateExistingSites = hasFlag("--update", args),
    };
    // The merge takes the current sites and parked folders along with the selected ones, because
    // its two result lists are saved below as the whole registry.
    const auto merged = EnvironmentImporterService::merge(selectedSites, selectedFolders, registry.sites,
                                                          registry.parkedFolders, options, settings.primaryTLD,
                                                          settings.allConfiguredTLDs(), runtimes);

    if (!merged.addedTLDs.empty()) {
        // The new TLDs go behind the ones already configured, and the joined list is normalized
        // against the primary TLD: extras "lan" and added "dev" give "lan, dev" as its input.
        std::vector<std::string> extras = settings.extraTLDs;
        extras.insert(extras.end(), merged.addedTLDs.begin(), merged.addedTLDs.end());
        settings.extraTLDs = ZentoQuarnSettings::normalizeExtraTLDs(extras, settings.primaryTLD);
        // A secondary step: the sites are imported even when the new TLDs
        // could not be recorded.
        cli::saveSettingsQuietly(*this, settings);
    }
    // Comes after the settings because a successful save posts the reload notification; by then
    // the new TLDs are written, if they could be.
    if (!cli::saveRegistry(*this, merged.sites, merged.parkedFolders, "Import failed: ")) {
        return 1;
    }
    std::cout << "Imported: +" << merged.addedSiteCount << " sites, ~" << merged.updatedSiteCount << " updated, +"
              << merged.addedFolderCount << " parked folders (" << merged.skippedSiteCount << " skipped).\n";
    return 0;
}

// Writes to the environment file of the current folder's project and only reads the registry, so
// it takes no update lock. No argument means "sync". Answers 0 on success, 1 on a failure and 2
// for an unknown subcommand. The current folder is checked first, so from a deleted folder even an
// unknown word answers 1.
int ZentoQuarnCLIRunner::cmdEnv(const CommandArguments& args) {
    const std::string subcommand = args.empty() ? "sync" : platform::lowercased(args.front());
    const ZentoQuarnSettings settings = store.loadSettings();
    const SiteRegistrySnapshot registry = store.loadRegistry();
    const bool portBridgeActive = cli::isPortBridgeActive(*this, settings);
    const auto current = cli::currentDirectory();
    if (!current) {
        cli::reportMissingCurrentDirectory();
        return 1;
    }
    const std::string& project = *current;

    try {
        if (subcommand == "sync" || subcommand == "url") {
            // The folder must be the site's root itself, with both paths standardized: for a site
            // at /srv/blog, running in /srv/blog/public finds nothing. If several sites share the
            // root, the first one in the registry gives the URL.
            const auto site = std::find_if(registry.sites.begin(), registry.sites.end(), [&](const LocalSite& candidate) {
                return platform::standardizedPath(candidate.rootPath) == project;
            });
            if (site == registry.sites.end()) {
                std::cerr << kNotLinked << '\n';
                return 1;
            }
            const std::string url = site->urlString(settings.httpPort, settings.httpsPort, portBridgeActive);
            const auto report = DotEnvSurgicalEditor::syncAppURL(project, url);
            std::cout << "Updated " << report.envFileURL.string() << ": APP_URL=" << url << '\n';
            return 0;
        }
        // Needs no registry entry, unlike "sync": the mail settings depend only on the SMTP port
        // and the primary TLD, so this also works in a folder that is not linked.
        if (subcommand == "mail" || subcommand == "smtp") {
            const auto report = DotEnvSurgicalEditor::configureMailCatcher(project, settings.smtpPort, settings.primaryTLD);
            std::cout << "Configured ZentoQuarn SMTP Mail Catcher (127.0.0.1:" << settings.smtpPort << ") in "
                      << report.envFileURL.string() << '\n';
            return 0;
        }
    } catch (const DotEnvEditorError& error) {
        std::cerr << "Error: " << error.what() << '\n';
        return 1;
    }
    // Reached only when neither branch matched, as both return on their own.
    std::cerr << kEnvUsage << '\n';
    return 2;
}

} // namespace zentoquarn
