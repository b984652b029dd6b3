#pragma once

#include <cstdint>
#include <vector>

#include "ZentoKit/Cloud/ZentoAIDiscoveredLocalModel.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoUnifiedModelRowItem.hpp"

namespace zentokit {

// Merges the maker's three managed presets, the catalog's models and the
// models the local runtimes report into the one ordered list the AI settings
// card shows. Linear in its inputs apart from the final stable sort; keeps no
// state and cannot fail.
class ZentoUnifiedCatalogBuilder {
public:
    ZentoUnifiedCatalogBuilder() = delete;

    // Rates local models against this machine's installed memory.
    static std::vector<ZentoUnifiedModelRowItem> buildRows(const ZentoAIModelCatalogDocument& document,
                                                           const std::vector<ZentoAIDiscoveredLocalModel>& discoveredLocal,
                                                           ZentoLanguage language);
    // The same against a given amount of memory.
    static std::vector<ZentoUnifiedModelRowItem> buildRows(const ZentoAIModelCatalogDocument& document,
                                                           const std::vector<ZentoAIDiscoveredLocalModel>& discoveredLocal,
                                                           ZentoLanguage language, std::uint64_t hostMemoryBytes);
};

} // namespace zentokit
