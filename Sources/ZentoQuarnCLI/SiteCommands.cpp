// link, unlink, park and unpark: the commands that add and remove registry entries.

#include "Platform/FilePath.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCLI/CommandSupport.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"
#include "ZentoQuarnCore/Services/SiteRegistry.hpp"

#include <filesystem>
#include <iostream>

namespace zentoquarn {

namespace {

// Tells firstPositionalArg which flags are followed by a value, so that in "link --tld test blog"
// the name is "blog" and not "test". A new link flag that takes a value belongs here too; --https
// takes none.
const std::set<std::string> kLinkFlagsWithValues = {"--path", "--proxy", "--tld", "--alias"};

// The overload with an error code does not throw on a file system error: a path that cannot be
// examined counts as no directory, and the callers print their own message. A symbolic link to a
// directory counts as one.
bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

// Checks the folder, lets SiteRegistry::link work out the new registry and settings, and only then
// saves. A folder that is missing or is the root therefore leaves both files as they were. The
// lock spans everything from loading to saving.
int ZentoQuarnCLIRunner::cmdLink(const CommandArguments& args) {
    const auto lock = cli::lockRegistry(*this, "Error saving sites.json: ");
    if (!lock) {
        return 1;
    }
    const ZentoQuarnSettings loadedSettings = store.loadSettings();
    SiteRegistrySnapshot registry = store.loadRegistry();

    // Without --path the folder is ".", which absoluteFolder joins to the current folder: from
    // /srv/blog it standardizes "/srv/blog/.".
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

    LinkRequest request;
    request.folder = folder;
    request.name = firstPositionalArg(args, kLinkFlagsWithValues);
    request.tld = value("--tld", args);
    request.aliases = allValues("--alias", args);
    request.proxyTargetURL = value("--proxy", args);
    request.https = hasFlag("--https", args);
    // The registry is moved into the call and must not be used afterwards; linked.registry takes
    // its place. The two references below point into linked, which has to outlive them.
    const LinkOutcome linked = SiteRegistry::link(loadedSettings, std::move(registry), request);
    const LocalSite& site = linked.site;
    const ZentoQuarnSettings& settings = linked.settings;
    // Saved before the registry, whose save posts the reload notification, and only if linking
    // changed something in the settings.
    if (linked.settingsChanged) {
        cli::saveSettingsQuietly(*this, settings);
    }

    if (!cli::saveRegistry(*this, linked.registry.sites, linked.registry.parkedFolders, "Error saving sites.json: ")) {
        return 1;
    }
    // The site is linked either way; a certificate that could not be made is
    // reported after the link, and the command fails so that scripts notice.
    const bool certificatesMade = !site.httpsEnabled || cli::mintCertificates(*this, site);

    // Uses the settings that linking returned, not the ones loaded at the start, as the two may
    // differ.
    const std::string url =
        site.urlString(settings.httpPort, settings.httpsPort, cli::isPortBridgeActive(*this, settings));
    std::cout << "Linked " << site.domain << " -> " << site.rootPath << '\n'
              << "URL: " << url << " (" << cli::shownFramework(site, displayName(SiteServingKind::reverseProxy))
              << ", " << (site.httpsEnabled ? "HTTPS" : "HTTP") << ")\n";
    if (linked.replacedDomain) {
        std::cout << "Replaced " << *linked.replacedDomain << ", which was linked to the same folder.\n";
    }
    // A 1 here does not mean the link was undone: the registry is already saved, and only a
    // certificate is lacking.
    return certificatesMade ? 0 : 1;
}

// Removes by name when the first argument is not empty, otherwise by the current folder. Only the
// second way needs that folder to exist, so a site can be unlinked by name from a shell whose
// folder has been deleted.
int ZentoQuarnCLIRunner::cmdUnlink(const CommandArguments& args) {
    const auto lock = cli::lockRegistry(*this, "Error saving sites.json: ");
    if (!lock) {
        return 1;
    }
    SiteRegistrySnapshot registry = store.loadRegistry();
    UnlinkOutcome unlinked;
    if (!args.empty() && !args.front().empty()) {
        unlinked = SiteRegistry::unlinkNamed(std::move(registry), args.front());
    } else {
        const auto here = cli::currentDirectory();
        if (!here) {
            cli::reportMissingCurrentDirectory();
            return 1;
        }
        unlinked = SiteRegistry::unlinkFolder(std::move(registry), *here);
    }
    const std::size_t removed = unlinked.removedCount;
    // Stops before the save, so a name or folder that matches nothing neither rewrites the
    // registry nor posts a reload notification.
    if (removed == 0) {
        std::cerr << "No matching site found to unlink.\n";
        return 1;
    }

    if (!cli::saveRegistry(*this, unlinked.registry.sites, unlinked.registry.parkedFolders,
                           "Error saving sites.json: ")) {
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
    const ZentoQuarnSettings settings = store.loadSettings();
    SiteRegistrySnapshot registry = store.loadRegistry();

    // The tilde must be expanded first: to absoluteFolder "~/Sites" is a relative path, which it
    // would append to the current folder.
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

    // The result replaces the loaded registry as a whole, and the count printed below covers all
    // registered sites, not just those of this folder.
    const SiteRegistrySnapshot parked = SiteRegistry::park(store, settings, std::move(registry), folder);
    if (!cli::saveRegistry(*this, parked.sites, parked.parkedFolders, "Error saving registry: ")) {
        return 1;
    }
    std::cout << "Parked " << folder << " (" << parked.sites.size() << " total sites).\n";
    return 0;
}

// Does not ask whether the folder exists, unlike cmdPark, so a parked folder that has since been
// deleted can still be removed from the registry.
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

    const UnparkOutcome unparked = SiteRegistry::unpark(std::move(registry), folder);
    // Checked before saving, so a folder that was never parked leaves the registry file untouched.
    if (!unparked.wasParked) {
        std::cerr << "Folder is not parked: " << folder << '\n';
        return 1;
    }
    if (!cli::saveRegistry(*this, unparked.registry.sites, unparked.registry.parkedFolders,
                           "Error saving registry: ")) {
        return 1;
    }
    std::cout << "Unparked " << folder << ".\n";
    return 0;
}

} // namespace zentoquarn
