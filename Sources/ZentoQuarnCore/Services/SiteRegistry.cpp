/*
 * Works out registry changes on copies held in memory, so nothing takes effect until the caller
 * saves what is returned. Linking and parking also look at the disk, through the framework
 * detector and the store's scan. A link marks its site as not parked, and that flag decides what
 * later scans and unparks may drop. Folders are compared as plain text, so callers must pass them
 * already standardized.
 */
#include "ZentoQuarnCore/Services/SiteRegistry.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"

#include <algorithm>
#include <chrono>

namespace zentoquarn {

namespace {

// The wildcard TLD of a host name: its last non-empty label, when valid.
std::optional<std::string> tldOfHost(const std::string& host) {
    // Trailing dots go first, or the last label of "shop.test." would be empty. Here the last dot
    // is then found at index 4 and "test" is left. A host without a dot is taken whole.
    std::string_view rest = host;
    while (!rest.empty() && rest.back() == '.') {
        rest.remove_suffix(1);
    }
    const auto dot = rest.rfind('.');
    return ZentoQuarnSettings::sanitizeTLD(dot == std::string_view::npos ? rest : rest.substr(dot + 1));
}

} // namespace

// Starts from the extra TLDs already configured, so a link adds candidates to them. With the
// primary TLD "test", a site "shop.test" with the alias "shop.local" contributes only "local".
std::vector<std::string> SiteRegistry::extraTLDsCovering(const ZentoQuarnSettings& settings, const LocalSite& site) {
    std::vector<std::string> extras = settings.extraTLDs;
    for (const std::string& host : site.allHostnames()) {
        auto tld = tldOfHost(host);
        if (tld && *tld != settings.primaryTLD) {
            extras.push_back(*tld);
        }
    }
    return ZentoQuarnSettings::normalizeExtraTLDs(extras, settings.primaryTLD);
}

LinkOutcome SiteRegistry::link(const ZentoQuarnSettings& settings, SiteRegistrySnapshot registry,
                               const LinkRequest& request) {
    const std::string& folder = request.folder;
    const std::string name = request.name.value_or(platform::lastPathComponent(folder));
    const std::string label = FrameworkAndEnvDetector::sanitizeHostLabel(name);
    const std::string tld =
        ZentoQuarnSettings::sanitizeTLD(request.tld.value_or(settings.primaryTLD)).value_or(settings.primaryTLD);
    const std::string domain = label + "." + tld;
    const std::vector<std::string> aliases = LocalSite::normalizeAliases(request.aliases, domain);
    const ProjectDetectionResult detected = FrameworkAndEnvDetector::detect(folder);

    std::vector<LocalSite>& sites = registry.sites;
    // The first site that passes either test is the one refreshed. Stored domains are lowercased
    // and stored folders standardized for the comparison, since the registry may hold other
    // spellings.
    auto existing = std::find_if(sites.begin(), sites.end(), [&](const LocalSite& site) {
        return platform::lowercased(site.domain) == domain || platform::standardizedPath(site.rootPath) == folder;
    });
    const bool matched = existing != sites.end();

    LocalSite fields;
    fields.id = matched ? existing->id : platform::UUID();
    fields.name = name;
    fields.domain = domain;
    fields.tld = tld;
    // The normalized list decides, so a request whose aliases all drop out counts as one without
    // aliases.
    fields.aliases = !aliases.empty() ? aliases : (matched ? existing->aliases : std::vector<std::string>{});
    fields.rootPath = folder;
    fields.documentRoot = detected.documentRoot;
    fields.kind = request.proxyTargetURL ? SiteServingKind::reverseProxy : detected.servingKind;
    fields.framework = detected.framework;
    // An explicit target makes the site a proxy whatever the detector found. The detector's
    // suggested URL is used only when the detector itself chose a proxy; otherwise the field stays
    // empty.
    if (request.proxyTargetURL) {
        fields.proxyTargetURL = request.proxyTargetURL;
    } else if (detected.servingKind == SiteServingKind::reverseProxy) {
        fields.proxyTargetURL = detected.suggestedProxyURL;
    }
    fields.phpBinaryPath = matched ? existing->phpBinaryPath : std::nullopt;
    // One of the three reasons is enough. The matched site's own HTTPS setting is not consulted.
    fields.httpsEnabled =
        request.https || settings.defaultHTTPSEnabled || ZentoQuarnSettings::isHSTSEnforcedTLD(tld);
    // Linking a site that a scan had found turns it into a linked one: unparking the enclosing
    // folder no longer removes it, and rescans copy it unchanged.
    fields.isParked = false;
    fields.parkedFolderID = std::nullopt;
    fields.detectedDatabase = detected.detectedDatabase;
    fields.isEnabled = true;
    LocalSite site = LocalSite::make(fields);

    // Must be read before the overwrite below destroys the old domain. A folder moved from
    // "shop.test" to "store.test" yields "shop.test"; a match by domain yields nothing.
    std::optional<std::string> replacedDomain;
    if (matched && platform::lowercased(existing->domain) != site.domain) {
        replacedDomain = existing->domain;
    }
    if (matched) {
        *existing = site;
    } else {
        sites.push_back(site);
    }
    // Sorting moves elements, so `existing` may refer to another site from here on. The outcome is
    // built from the separate copy in `site`.
    SiteRegistryStore::sortByDomain(sites);

    ZentoQuarnSettings updated = settings;
    updated.extraTLDs = extraTLDsCovering(settings, site);
    const bool settingsChanged = updated.extraTLDs != settings.extraTLDs;
    return {std::move(site), std::move(registry), std::move(updated), settingsChanged, std::move(replacedDomain)};
}

// One site's domain and another's name can both equal the target, so several sites may go. The
// count is zero when none fits.
UnlinkOutcome SiteRegistry::unlinkNamed(SiteRegistrySnapshot registry, std::string_view target) {
    const std::string wanted = platform::lowercased(target);
    const std::size_t removed = std::erase_if(registry.sites, [&](const LocalSite& site) {
        return platform::lowercased(site.domain) == wanted || platform::lowercased(site.name) == wanted;
    });
    return {std::move(registry), removed};
}

// Linked and parked sites are treated alike. A parked one can come back with the next scan while
// its folder is still on disk.
UnlinkOutcome SiteRegistry::unlinkFolder(SiteRegistrySnapshot registry, std::string_view folder) {
    const std::size_t removed = std::erase_if(registry.sites, [&](const LocalSite& site) {
        return platform::standardizedPath(site.rootPath) == folder;
    });
    return {std::move(registry), removed};
}

SiteRegistrySnapshot SiteRegistry::park(const SiteRegistryStore& store, const ZentoQuarnSettings& settings,
                                        SiteRegistrySnapshot registry, std::string_view folder) {
    std::vector<ParkedFolder>& folders = registry.parkedFolders;
    const bool alreadyParked =
        std::any_of(folders.begin(), folders.end(), [&](const ParkedFolder& parked) { return parked.path == folder; });
    // Only the new record depends on this test. The scan below runs either way, so parking a
    // folder again refreshes its sites.
    if (!alreadyParked) {
        ParkedFolder parked;
        parked.id = platform::UUID();
        parked.path = std::string(folder);
        // The system clock may tick more finely than TimePoint, so the cast cuts the time to that
        // type's resolution.
        parked.addedAt =
            std::chrono::time_point_cast<platform::iso8601::TimePoint::duration>(std::chrono::system_clock::now());
        parked.lastScannedAt = std::nullopt;
        parked.discoveredCount = 0;
        folders.push_back(parked);
    }
    // The scan returns complete replacement lists, not differences. Both are taken over together,
    // or the folders' counts would no longer agree with the sites.
    auto scan = store.scanParkedFolders(folders, registry.sites, settings.primaryTLD, settings.defaultHTTPSEnabled);
    registry.sites = std::move(scan.sites);
    registry.parkedFolders = std::move(scan.updatedFolders);
    return registry;
}

UnparkOutcome SiteRegistry::unpark(SiteRegistrySnapshot registry, std::string_view folder) {
    std::vector<platform::UUID> removedIDs;
    // Sites refer to their parked folder by id, not by path, so the ids are collected while the
    // records are erased. Several records with the same path go in one call.
    std::erase_if(registry.parkedFolders, [&](const ParkedFolder& parked) {
        if (platform::standardizedPath(parked.path) != folder) {
            return false;
        }
        removedIDs.push_back(parked.id);
        return true;
    });
    // Sites linked inside the folder stay; only what the folder's scan found goes.
    std::erase_if(registry.sites, [&](const LocalSite& site) {
        return site.isParked && site.parkedFolderID &&
               std::find(removedIDs.begin(), removedIDs.end(), *site.parkedFolderID) != removedIDs.end();
    });
    const bool wasParked = !removedIDs.empty();
    return {std::move(registry), wasParked};
}

TLDSwitchOutcome SiteRegistry::switchPrimaryTLD(ZentoQuarnSettings settings, const std::vector<LocalSite>& sites,
                                                const std::string& newTLD, bool migrate, bool keepOld) {
    const std::string oldTLD = settings.primaryTLD;
    TLDSwitchOutcome outcome;
    // The three true arguments move parked and linked sites alike and turn HTTPS on where the new
    // TLD enforces it.
    if (migrate && newTLD != oldTLD) {
        outcome.migration = SiteRegistryStore::migrateSitesTLD(sites, oldTLD, newTLD, true, true, true);
    }
    std::vector<std::string> extras = settings.extraTLDs;
    // Sites that kept the old TLD must still be served under it.
    const bool sitesKeptOldTLD = outcome.migration && !outcome.migration->conflicts.empty();
    // When "shop.test" cannot become "shop.local" because that name is taken, "test" joins the
    // extra TLDs even with `keepOld` false.
    if ((keepOld || sitesKeptOldTLD) && newTLD != oldTLD) {
        extras.push_back(oldTLD);
    }
    settings.primaryTLD = newTLD;
    settings.extraTLDs = ZentoQuarnSettings::normalizeExtraTLDs(extras, newTLD);
    // Browsers refuse plain HTTP under such a TLD, so both settings are forced on. A later switch
    // to another TLD does not turn them off here.
    if (ZentoQuarnSettings::isHSTSEnforcedTLD(newTLD)) {
        settings.enableHTTPSServer = true;
        settings.defaultHTTPSEnabled = true;
    }
    outcome.settings = std::move(settings);
    return outcome;
}

} // namespace zentoquarn
