#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentokit {

// The category chips that narrow the AI settings card's model list.
enum class ZentoAIModelFilterCategory { all, kelvane, cloud, local, installed, reasoning, vision };

inline constexpr std::array<ZentoAIModelFilterCategory, 7> allAIModelFilterCategories = {
    ZentoAIModelFilterCategory::all,       ZentoAIModelFilterCategory::kelvane,   ZentoAIModelFilterCategory::cloud,
    ZentoAIModelFilterCategory::local,     ZentoAIModelFilterCategory::installed, ZentoAIModelFilterCategory::reasoning,
    ZentoAIModelFilterCategory::vision};

// The raw value (and id) is the case name.
std::string_view rawValue(ZentoAIModelFilterCategory category);
// Exactly the seven case names, letter case significant.
std::optional<ZentoAIModelFilterCategory> aiModelFilterCategoryFromRawValue(std::string_view raw);
// The chip title; the brand word "Kelvane" reads the same in every language.
std::string title(ZentoAIModelFilterCategory category, ZentoLanguage language);

// One row of the card's merged model list: a managed preset, a catalog model
// or a model a local runtime reports as installed.
struct ZentoUnifiedModelRowItem {
    std::string id;
    std::string apiModelId;
    std::string displayName;
    std::string providerId;
    std::string vendor;
    bool isKelvaneManaged = false;
    bool isManagedAutoRouter = false;
    bool isLocal = false;
    bool isInstalledLocally = false;
    std::int64_t contextWindow = 0;
    std::optional<ZentoAIModelPricing> pricing;
    std::optional<double> minRamGb;
    std::optional<double> recommendedRamGb;
    std::optional<std::int64_t> localSizeBytes;
    ZentoAIRamFit ramFit = ZentoAIRamFit::cloud;
    bool supportsVision = false;
    bool supportsReasoning = false;
    bool supportsTools = false;
    std::string summaryText;
    std::vector<std::string> tags;
    std::int64_t sortPriority = 0;
    std::optional<std::string> ollamaTag;

    // In the category, and the query (trimmed, lower-cased; blank matches
    // everything) is part of the name, API model, vendor, provider, summary or
    // a tag. The id and the numbers are never searched.
    bool matches(ZentoAIModelFilterCategory category, std::string_view query) const;

    bool operator==(const ZentoUnifiedModelRowItem&) const = default;
};

} // namespace zentokit
