#pragma once

#include "ZentoQuarnCore/Models/ExternalEnvironmentSource.hpp"
#include "ZentoQuarnCore/Models/ImportedSiteCandidate.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/ParkedFolder.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

// The outcome of scanning one tool.
struct EnvironmentSourceScan {
    ExternalEnvironmentSource source;
    bool isDetected = false;
    // The configuration file or folder that was read.
    std::optional<std::string> configPath{};
    // The TLD the tool itself uses.
    std::optional<std::string> detectedTLD{};
    std::int64_t siteCount = 0;
    std::int64_t parkedFolderCount = 0;
    // A short remark for the user, in English.
    std::string note{};

    std::string_view id() const { return rawValue(source); }

    bool operator==(const EnvironmentSourceScan&) const = default;
};

// Everything one scan found.
struct EnvironmentImportReport {
    std::chrono::system_clock::time_point scannedAt;
    std::vector<EnvironmentSourceScan> sources;
    std::vector<ImportedSiteCandidate> sites;
    std::vector<ImportedParkedFolderCandidate> parkedFolders;

    // The scans of tools found on this machine, in scan order.
    std::vector<EnvironmentSourceScan> detectedSources() const;

    bool operator==(const EnvironmentImportReport&) const = default;
};

// The registry after a merge, with what changed.
struct EnvironmentImportMergeResult {
    // Every site after the merge, sorted by domain.
    std::vector<LocalSite> sites;
    // The registered folders followed by the added ones.
    std::vector<ParkedFolder> parkedFolders;
    std::int64_t addedSiteCount = 0;
    std::int64_t updatedSiteCount = 0;
    std::int64_t skippedSiteCount = 0;
    std::int64_t addedFolderCount = 0;
    // TLDs the imported sites use that the settings do not serve yet, sorted.
    std::vector<std::string> addedTLDs;
    // Domains of added or updated sites with HTTPS on, sorted.
    std::vector<std::string> httpsSiteDomainsToMint;

    bool operator==(const EnvironmentImportMergeResult&) const = default;
};

} // namespace zentoquarn
