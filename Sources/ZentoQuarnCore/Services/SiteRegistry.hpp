#pragma once

#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/SiteRegistrySnapshot.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

// What a caller asks of a link: the folder and the options a user gave.
struct LinkRequest {
    std::string folder{};                      // standardized; an existing directory
    std::optional<std::string> name{};         // the folder's last component without one
    std::optional<std::string> tld{};          // the primary TLD when absent or invalid
    std::vector<std::string> aliases{};        // as given; normalized by the link
    std::optional<std::string> proxyTargetURL{};
    bool https = false;
};

struct LinkOutcome {
    LocalSite site;                 // the site as it is to be saved
    SiteRegistrySnapshot registry;  // sites sorted by domain, parked folders unchanged
    ZentoQuarnSettings settings;    // extra TLDs covering every name of the site
    bool settingsChanged = false;   // whether the extra TLDs differ from those loaded
    // The domain of the site that stood for the folder under another domain
    // and is replaced by this one (a folder is one site).
    std::optional<std::string> replacedDomain{};
};

struct UnlinkOutcome {
    SiteRegistrySnapshot registry;
    std::size_t removedCount = 0;
};

struct UnparkOutcome {
    SiteRegistrySnapshot registry;
    bool wasParked = false; // false: no parked folder has that path, nothing changed
};

struct TLDSwitchOutcome {
    ZentoQuarnSettings settings;
    // Present when the sites were moved to the new TLD.
    std::optional<SiteRegistryStore::TLDMigrationResult> migration;
};

// The rules that change the registry: link, unlink, park, unpark and the
// switch of the primary TLD. Each takes what was loaded and returns what is
// to be saved; locking, loading, saving, notifying and telling the user stay
// with the caller (the command line today).
class SiteRegistry {
public:
    // Turns a folder into a site, or refreshes the site that already stands
    // for it (same domain or same folder): the id, the PHP executable and,
    // without new aliases, the aliases are kept; everything else comes from
    // the request and the detector.
    static LinkOutcome link(const ZentoQuarnSettings& settings, SiteRegistrySnapshot registry,
                            const LinkRequest& request);

    // Removes every site whose domain or name, lowercased, is `target`
    // (which is lowercased here); aliases are not consulted.
    static UnlinkOutcome unlinkNamed(SiteRegistrySnapshot registry, std::string_view target);
    // Removes every site whose standardized folder is `folder`.
    static UnlinkOutcome unlinkFolder(SiteRegistrySnapshot registry, std::string_view folder);

    // Adds `folder` (standardized) to the parked folders unless it is there
    // already, then rescans every parked folder.
    static SiteRegistrySnapshot park(const SiteRegistryStore& store, const ZentoQuarnSettings& settings,
                                     SiteRegistrySnapshot registry, std::string_view folder);

    // Removes the parked folders at `folder` and the sites their scans found;
    // sites linked inside the folder stay.
    static UnparkOutcome unpark(SiteRegistrySnapshot registry, std::string_view folder);

    // The settings after the primary TLD becomes `newTLD` (already valid), and
    // the sites moved along unless `migrate` is false. The old TLD stays served
    // as an extra one when asked (`keepOld`) or when a site had to keep it.
    static TLDSwitchOutcome switchPrimaryTLD(ZentoQuarnSettings settings, const std::vector<LocalSite>& sites,
                                             const std::string& newTLD, bool migrate, bool keepOld);

    // The extra TLDs the settings need so that every name of `site` is served.
    static std::vector<std::string> extraTLDsCovering(const ZentoQuarnSettings& settings, const LocalSite& site);
};

} // namespace zentoquarn
