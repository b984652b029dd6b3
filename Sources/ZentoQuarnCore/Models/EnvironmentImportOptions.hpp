#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zentoquarn {

enum class ImportTLDMode { preserveOriginal, convertToPrimaryTLD };
enum class ImportHTTPSMode { preserveOriginal, enableForAll, disableForAll };

struct ImportModes {
    static constexpr std::array<ImportTLDMode, 2> allTLDModes = {ImportTLDMode::preserveOriginal,
                                                                 ImportTLDMode::convertToPrimaryTLD};
    static constexpr std::array<ImportHTTPSMode, 3> allHTTPSModes = {
        ImportHTTPSMode::preserveOriginal, ImportHTTPSMode::enableForAll, ImportHTTPSMode::disableForAll};

    // Exact, case-sensitive matches of the case names.
    static std::optional<ImportTLDMode> tldModeFromRawValue(std::string_view raw);
    static std::optional<ImportHTTPSMode> httpsModeFromRawValue(std::string_view raw);
};

std::string_view rawValue(ImportTLDMode mode);
std::string_view rawValue(ImportHTTPSMode mode);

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
