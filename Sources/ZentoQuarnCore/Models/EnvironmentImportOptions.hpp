#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zentoquarn {

enum class ImportTLDMode { preserveOriginal, convertToPrimaryTLD };
enum class ImportHTTPSMode { preserveOriginal, enableForAll, disableForAll };

inline constexpr std::array<ImportTLDMode, 2> allImportTLDModes{ImportTLDMode::preserveOriginal,
                                                                ImportTLDMode::convertToPrimaryTLD};
inline constexpr std::array<ImportHTTPSMode, 3> allImportHTTPSModes{
    ImportHTTPSMode::preserveOriginal, ImportHTTPSMode::enableForAll, ImportHTTPSMode::disableForAll};

// The case names; construction matches them exactly, letter case included.
std::string_view rawValue(ImportTLDMode mode);
std::string_view rawValue(ImportHTTPSMode mode);
std::optional<ImportTLDMode> importTLDModeFromRawValue(std::string_view raw);
std::optional<ImportHTTPSMode> importHTTPSModeFromRawValue(std::string_view raw);

// How chosen candidates are merged into the registry.
struct EnvironmentImportOptions {
    // Keep each candidate's TLD, or move every site to the primary TLD.
    ImportTLDMode tldMode;
    // Keep each candidate's HTTPS flag, or force it on or off.
    ImportHTTPSMode httpsMode;
    bool importParkedFolders;
    // Overwrite registered sites that match instead of skipping them.
    bool updateExistingSites;

    bool operator==(const EnvironmentImportOptions&) const = default;
};

} // namespace zentoquarn
