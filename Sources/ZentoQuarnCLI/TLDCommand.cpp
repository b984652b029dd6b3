// tld: shows or switches the primary wildcard TLD and moves the sites along.

#include "ZentoQuarnCLI/CommandSupport.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"
#include "ZentoQuarnCore/Services/SiteRegistry.hpp"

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

// The save guard's wording for a file found unreadable before the save.
SiteRegistryStoreError leftUnchanged(const SiteRegistryStoreError& unreadable) {
    return SiteRegistryStoreError(SiteRegistryStoreError::Kind::unreadableFileLeftUnchanged, unreadable.path(),
                                  unreadable.reason());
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

    // Both files are read, and must be readable, before either is saved: a
    // switch is made whole or not at all.
    if (auto unreadable = store.settingsFileError()) {
        std::cerr << "Error saving settings: " << leftUnchanged(*unreadable).what() << '\n';
        return 1;
    }
    const std::string oldTLD = settings.primaryTLD;
    const bool migrating = !hasFlag("--no-migrate", args) && *newTLD != oldTLD;
    SiteRegistrySnapshot registry;
    if (migrating) {
        registry = store.loadRegistry();
        if (auto unreadable = store.sitesFileError()) {
            std::cerr << "Error saving sites.json: " << leftUnchanged(*unreadable).what() << '\n';
            return 1;
        }
    }
    const TLDSwitchOutcome switched = SiteRegistry::switchPrimaryTLD(settings, registry.sites, *newTLD, migrating,
                                                                     hasFlag("--keep-old", args));
    settings = switched.settings;
    const SiteRegistryStore::TLDMigrationResult migration = switched.migration.value_or(
        SiteRegistryStore::TLDMigrationResult{});

    if (migrating) {
        try {
            store.saveRegistry(migration.sites, registry.parkedFolders);
        } catch (const std::exception& error) {
            std::cerr << "Error saving sites.json: " << cli::describe(error) << '\n';
            return 1;
        }
    }
    try {
        store.saveSettings(settings);
    } catch (const std::exception& error) {
        if (migrating) {
            // The sites moved without their TLD: put them back (as far as the
            // disk allows) so the registry still matches the settings.
            try {
                store.saveRegistry(registry.sites, registry.parkedFolders);
            } catch (const std::exception&) {
                // Nothing more can be done here; the settings error below is the one to act on.
            }
        }
        std::cerr << "Error saving settings: " << cli::describe(error) << '\n';
        return 1;
    }
    SiteRegistryStore::postReloadNotification();

    const std::int64_t migrated = migration.migratedCount;
    std::cout << "Wildcard TLD set to *." << *newTLD << " (migrated " << migrated << " site(s)).\n";
    for (const auto& conflict : migration.conflicts) {
        std::cout << "Kept " << conflict.domain << ": " << conflict.takenDomain << " is already taken by another site.\n";
    }
    if (!migration.conflicts.empty()) {
        std::cout << "*." << oldTLD << " stays served as an extra wildcard TLD.\n";
    }
    if (auto advisory = advisoryLine(*newTLD, bridge.backend())) {
        std::cout << *advisory << '\n';
    }
    std::cout << "Tip: Run " << bridge.backend().setupInstruction() << " to sync "
              << bridge.backend().resolverLayout().filePathFor(*newTLD).string() << ".\n";
    return 0;
}

} // namespace zentoquarn
