#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZentoKit/Cloud/ZentoAIConfig.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"
#include "ZentoKit/Cloud/ZentoAIProvider.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoAPIKeyStoreAnswer.hpp"
#include "ZentoKit/UI/ZentoUnifiedModelRowItem.hpp"

// What the AI settings card shows and writes, computed without any widget:
// which row is the configured model, the configuration a chosen row or
// provider gives, the quick-pick tiles, the model rows' labels and chips, and
// the section texts. The widgets only lay these out.
namespace zentokit {

// The colours the card's badges and chips take: glass tokens, or the card's
// accent colour that the host passes in.
enum class ZentoAITint { accent, success, warning, danger, textSecondary, accentCyan };

// --- Model selection --------------------------------------------------------------

class ZentoAIModelSelection {
public:
    ZentoAIModelSelection() = delete;

    // The configured model (trimmed, lower-cased) names the row's API model,
    // its id or its Ollama tag; the provider is not compared.
    static bool isRowSelected(const ZentoUnifiedModelRowItem& row, const ZentoAIConfig& config);

    // The whole configuration a chosen row gives: managed rows and, while the
    // credits gateway is in use, cloud rows go through the gateway at
    // `gatewayURL`; Ollama rows to the local Ollama; other local rows to
    // their catalog provider's (else LM Studio's) server; cloud rows outside
    // the gateway to their OpenAI-compatible provider, else OpenAI.
    static ZentoAIConfig applyModelSelection(const ZentoUnifiedModelRowItem& row, const ZentoAIConfig& current,
                                             const ZentoAIModelCatalogDocument& document,
                                             std::string_view gatewayURL);

    // The first row whose id or API model matches the earliest id of the list
    // (ignoring case); none when no id matches.
    static std::optional<ZentoUnifiedModelRowItem> pick(const std::vector<ZentoUnifiedModelRowItem>& rows,
                                                        const std::vector<std::string_view>& preferredIds);

    // The first selected row's name, else the configured model as written,
    // else "Kelvane Auto".
    static std::string activeLabel(const std::vector<ZentoUnifiedModelRowItem>& rows, const ZentoAIConfig& config);

    // What choosing a provider tile writes: the provider's defaults.
    static ZentoAIConfig providerDefaults(ZentoAIProvider provider);
    // The category the model list moves to after a provider choice.
    static ZentoAIModelFilterCategory categoryAfterChoosing(ZentoAIProvider provider, bool anyLocalModelReported);
};

// --- Quick picks ---------------------------------------------------------------------

struct ZentoQuickPickTileModel {
    std::string title;
    std::string badge; // "✓ Selected" when the row is the configured model
    ZentoAITint badgeTint = ZentoAITint::success;
    std::string description;
    ZentoUnifiedModelRowItem row;
    bool isSelected = false;

    bool operator==(const ZentoQuickPickTileModel&) const = default;
};

struct ZentoQuickPicksModel {
    std::string title;
    std::string subtitle;
    std::string activeBadge; // through the host's translations
    // Auto, Fast & Economical, Most Capable, Free (Local): those with a row.
    std::vector<ZentoQuickPickTileModel> tiles;

    static ZentoQuickPicksModel of(const std::vector<ZentoUnifiedModelRowItem>& rows, const ZentoAIConfig& config,
                                   ZentoLanguage language);
};

// --- Model rows ------------------------------------------------------------------------

struct ZentoAIChipModel {
    std::string text;
    ZentoAITint tint = ZentoAITint::textSecondary;

    bool operator==(const ZentoAIChipModel&) const = default;
};

// "Free · Local", "Smart · Economical", "Credits / API", "Free", or a grade
// of the input price per million tokens.
std::string zentoAICostLabel(const ZentoUnifiedModelRowItem& row, ZentoLanguage language);
// "<n>+ GB RAM" with the minimum rounded half away from zero; a value beyond
// the 64-bit range reads as that range's end.
std::string zentoAIMemoryChipText(double minRamGb);

struct ZentoModelRowModel {
    std::string title;
    std::optional<std::string> recommendedChip; // the auto router
    std::optional<std::string> readyChip;       // installed locally
    std::string vendor;
    std::string summary;                        // empty: no summary line
    std::vector<ZentoAIChipModel> chips;        // cost, memory or size, capability
    bool isSelected = false;

    static ZentoModelRowModel of(const ZentoUnifiedModelRowItem& row, bool isSelected, ZentoLanguage language);
};

// --- Section texts ----------------------------------------------------------------------

// Why the own API key was not saved (or, `whileClearing`, not removed): for
// a missing keyring service, what to install or start; otherwise the
// keyring's own words. Empty for an answer that succeeded.
std::string zentoAIKeyFailureText(bool whileClearing, const ZentoAPIKeyStoreAnswer& answer, ZentoLanguage language);

// Shown while the host's keyring works on a save or clear of the key: it may
// be waiting for the person to answer its own password prompt.
std::string zentoAIKeyWaitingText(ZentoLanguage language);
// The all-models header, counting every row, not only the visible ones.
std::string zentoAIAllModelsTitle(std::size_t rowCount, ZentoLanguage language);
// "<version> · <n> models · <m> local installed".
std::string zentoAICatalogStatusLine(std::string_view catalogVersion, std::size_t rowCount, std::size_t localCount,
                                     ZentoLanguage language);

} // namespace zentokit
