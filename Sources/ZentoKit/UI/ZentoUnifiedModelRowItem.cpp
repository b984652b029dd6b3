/*
 * Decides which rows the model list shows for a chosen category and search text, and converts
 * categories to and from their raw names and chip titles. A row must pass the cheap category test
 * before any text is compared. The query is trimmed and lower-cased once, then looked for in each
 * text field and tag separately.
 */
#include "ZentoKit/UI/ZentoUnifiedModelRowItem.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

// Cloud means simply not local, so the managed presets, whose `isLocal` stays false, appear there
// too. The vision case leaves the switch and is answered by the final return, which gives every
// path a result.
bool inCategory(const ZentoUnifiedModelRowItem& row, ZentoAIModelFilterCategory category) {
    switch (category) {
    case ZentoAIModelFilterCategory::all:
        return true;
    case ZentoAIModelFilterCategory::kelvane:
        return row.isKelvaneManaged;
    case ZentoAIModelFilterCategory::cloud:
        return !row.isLocal;
    case ZentoAIModelFilterCategory::local:
        return row.isLocal;
    case ZentoAIModelFilterCategory::installed:
        return row.isInstalledLocally;
    case ZentoAIModelFilterCategory::reasoning:
        return row.supportsReasoning;
    case ZentoAIModelFilterCategory::vision:
        break;
    }
    return row.supportsVision;
}

// `loweredQuery` must already be lower-cased, since only the field is converted here. An empty
// query would be found in any field.
bool contains(std::string_view field, const std::string& loweredQuery) {
    return platform::lowercased(field).find(loweredQuery) != std::string::npos;
}

} // namespace

// The returned views point at string literals, so callers may keep them.
std::string_view rawValue(ZentoAIModelFilterCategory category) {
    switch (category) {
    case ZentoAIModelFilterCategory::all:
        return "all";
    case ZentoAIModelFilterCategory::kelvane:
        return "kelvane";
    case ZentoAIModelFilterCategory::cloud:
        return "cloud";
    case ZentoAIModelFilterCategory::local:
        return "local";
    case ZentoAIModelFilterCategory::installed:
        return "installed";
    case ZentoAIModelFilterCategory::reasoning:
        return "reasoning";
    case ZentoAIModelFilterCategory::vision:
        break;
    }
    return "vision";
}

// Searches by comparing with `rawValue`, so the two directions cannot drift apart. A new category
// is found only once it is also in `allAIModelFilterCategories`. "Cloud" with a capital gives no
// value.
std::optional<ZentoAIModelFilterCategory> aiModelFilterCategoryFromRawValue(std::string_view raw) {
    for (ZentoAIModelFilterCategory category : allAIModelFilterCategories) {
        if (rawValue(category) == raw) {
            return category;
        }
    }
    return std::nullopt;
}

std::string title(ZentoAIModelFilterCategory category, ZentoLanguage language) {
    switch (category) {
    case ZentoAIModelFilterCategory::all:
        return zentoText("All", "Tümü", language);
    case ZentoAIModelFilterCategory::kelvane:
        return "Kelvane"; // the brand word, never translated
    case ZentoAIModelFilterCategory::cloud:
        return zentoText("Cloud", "Bulut", language);
    case ZentoAIModelFilterCategory::local:
        return zentoText("Local", "Yerel", language);
    case ZentoAIModelFilterCategory::installed:
        return zentoText("Installed", "Yüklü", language);
    case ZentoAIModelFilterCategory::reasoning:
        return zentoText("Reasoning", "Akıl Yürütme", language);
    case ZentoAIModelFilterCategory::vision:
        break;
    }
    return zentoText("Vision", "Görsel", language);
}

bool ZentoUnifiedModelRowItem::matches(ZentoAIModelFilterCategory category, std::string_view query) const {
    if (!inCategory(*this, category)) {
        return false;
    }
    // Trimming comes before the emptiness test, so a query of blanks counts as no query. "  LLAMA
    // " becomes "llama" and finds "Llama 3".
    const std::string prepared = platform::lowercased(platform::trimmed(query));
    if (prepared.empty()) {
        return true;
    }
    // The query must occur as one unbroken piece within a single field: "agent pro" finds "Kelvane
    // Agent Pro", but "pro agent" does not.
    if (contains(displayName, prepared) || contains(apiModelId, prepared) || contains(vendor, prepared) ||
        contains(providerId, prepared) || contains(summaryText, prepared)) {
        return true;
    }
    // Tags are tested one by one, so a match cannot run across two of them.
    for (const std::string& tag : tags) {
        if (contains(tag, prepared)) {
            return true;
        }
    }
    return false;
}

} // namespace zentokit
