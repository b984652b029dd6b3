// tld: shows or switches the primary wildcard TLD and moves the sites along.

#include "ZentoQuarnCLI/CommandSupport.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <iostream>
#include <optional>

namespace zentoquarn {

namespace {

std::string extraTLDList(const std::vector<std::string>& extras) {
    if (extras.empty()) {
        return "(none)";
    }
    std::string list;
    for (std::size_t i = 0; i < extras.size(); ++i) {
        list += (i > 0 ? ", *." : "*.") + extras[i];
    }
    return list;
}

std::optional<std::string> advisoryLine(const std::string& tld, const SystemBridgeBackend& bridge) {
    if (ZentoQuarnSettings::isHSTSEnforcedTLD(tld)) {
        return "Note: Browsers enforce HTTPS on *." + tld + ". Ensure ZentoQuarn Root CA is trusted in " +
               std::string(bridge.trustStoreName()) + ".";
    }
    if (tld == "local") {
        return "Warning: macOS reserves *." + tld + " for Bonjour/mDNS; prefer .test, .zento, or .lan.";
    }
    return std::nullopt;
}

} // namespace

int ZentoQuarnCLIRunner::cmdTLD(const CommandArguments& args) {
    auto positional = firstPositionalArg(args, {});
    // Switching loads both files in order to save them; showing only reads.
    std::optional<RegistryUpdateLock> lock;
    if (positional) {
        lock = cli::lockRegistry(*this, "Error saving settings: ");
        if (!lock) {
            return 1;
        }
    }
    ZentoQuarnSettings settings = store.loadSettings();

    if (!positional) {
        std::cout << "Primary Wildcard TLD : *." << settings.primaryTLD << '\n'
                  << "Extra Wildcard TLDs  : " << extraTLDList(settings.extraTLDs) << '\n';
        return 0;
    }

    auto newTLD = ZentoQuarnSettings::sanitizeTLD(*positional);
    if (!newTLD) {
        std::cerr << "Invalid TLD '" << *positional << "'. Use 1\u201324 lowercase letters, digits, or hyphens.\n";
        return 1;
    }

    const std::string oldTLD = settings.primaryTLD;
    std::vector<std::string> extras = settings.extraTLDs;
    if (hasFlag("--keep-old", args) && *newTLD != oldTLD) {
        extras.push_back(oldTLD);
    }
    settings.primaryTLD = *newTLD;
    settings.extraTLDs = ZentoQuarnSettings::normalizeExtraTLDs(extras, *newTLD);
    if (ZentoQuarnSettings::isHSTSEnforcedTLD(*newTLD)) {
        settings.enableHTTPSServer = true;
        settings.defaultHTTPSEnabled = true;
    }

    std::int64_t migrated = 0;
    std::optional<std::string> sitesSaveError;
    if (!hasFlag("--no-migrate", args) && *newTLD != oldTLD) {
        SiteRegistrySnapshot registry = store.loadRegistry();
        auto migration = SiteRegistryStore::migrateSitesTLD(registry.sites, oldTLD, *newTLD, true, true, true);
        try {
            store.saveRegistry(migration.sites, registry.parkedFolders);
            migrated = migration.migratedCount;
        } catch (const std::exception& error) {
            // Reported after the settings are saved: the switch itself stands,
            // but the sites did not move and must not be counted as moved.
            sitesSaveError = cli::describe(error);
        }
    }

    try {
        store.saveSettings(settings);
    } catch (const std::exception& error) {
        if (sitesSaveError) {
            std::cerr << "Error saving sites.json: " << *sitesSaveError << '\n';
        }
        std::cerr << "Error saving settings: " << cli::describe(error) << '\n';
        return 1;
    }
    SiteRegistryStore::postReloadNotification();

    if (sitesSaveError) {
        std::cerr << "Error saving sites.json: " << *sitesSaveError << '\n';
        return 1;
    }
    std::cout << "Wildcard TLD set to *." << *newTLD << " (migrated " << migrated << " site(s)).\n";
    if (auto advisory = advisoryLine(*newTLD, bridge.backend())) {
        std::cout << *advisory << '\n';
    }
    std::cout << "Tip: Run " << bridge.backend().setupInstruction() << " to sync "
              << bridge.backend().resolverLayout().fileFor(*newTLD).string() << ".\n";
    return 0;
}

} // namespace zentoquarn
