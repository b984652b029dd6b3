// secure and unsecure: HTTPS per site, with certificates minted when switching on.

#include "Platform/FilePath.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCLI/CommandSupport.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <algorithm>
#include <iostream>

namespace zentoquarn {

namespace {

bool isEveryoneTarget(const std::string& target) { return target == "all" || target == "--all"; }

bool matchesTarget(const LocalSite& site, const std::string& target, const std::string& currentDirectory) {
    if (target.empty()) {
        return platform::standardizedPath(site.rootPath) == currentDirectory;
    }
    if (isEveryoneTarget(target)) {
        return true;
    }
    if (platform::lowercased(site.domain) == target || platform::lowercased(site.name) == target) {
        return true;
    }
    auto hosts = site.allHostnames();
    return std::find(hosts.begin(), hosts.end(), target) != hosts.end();
}

} // namespace

int ZentoQuarnCLIRunner::cmdSetHTTPS(bool enabled, const CommandArguments& args) {
    const auto lock = cli::lockRegistry(*this, "Error saving registry: ");
    if (!lock) {
        return 1;
    }
    ZentoQuarnSettings settings = store.loadSettings();
    SiteRegistrySnapshot registry = store.loadRegistry();
    const std::string target = args.empty() ? std::string() : platform::lowercased(args.front());
    std::string here;
    if (target.empty()) {
        auto current = cli::currentDirectory();
        if (!current) {
            cli::reportMissingCurrentDirectory();
            return 1;
        }
        here = std::move(*current);
    }

    std::vector<std::string> changed;
    bool certificatesMade = true;
    for (LocalSite& site : registry.sites) {
        if (!matchesTarget(site, target, here)) {
            continue;
        }
        site.httpsEnabled = enabled;
        changed.push_back(site.domain);
        if (enabled && !cli::mintCertificates(*this, site)) {
            certificatesMade = false;
        }
    }
    if (changed.empty()) {
        std::cerr << "No matching site found. Pass a domain, 'all', or run inside a linked project directory.\n";
        return 1;
    }
    // Switching HTTPS on without its certificates would only move the failure
    // to the browser: nothing is saved, and the errors above say why.
    if (!certificatesMade) {
        return 1;
    }

    // A site with HTTPS on needs the HTTPS server; switching a site off never
    // switches the server off, as other sites may still use it.
    if (enabled && !settings.enableHTTPSServer) {
        settings.enableHTTPSServer = true;
        cli::saveSettingsQuietly(*this, settings);
    }

    if (!cli::saveRegistry(*this, registry.sites, registry.parkedFolders, "Error saving registry: ")) {
        return 1;
    }

    std::string domains;
    for (std::size_t i = 0; i < changed.size(); ++i) {
        domains += (i > 0 ? ", " : "") + changed[i];
    }
    std::cout << (enabled ? "Enabled" : "Disabled") << " HTTPS for: " << domains << '\n';
    return 0;
}

} // namespace zentoquarn
