#include "ZentoKit/UI/ZentoAIUnifiedSettingsModel.hpp"

#include <cmath>
#include <limits>

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/IHostLocalizer.hpp"
#include "ZentoKit/UI/ZentoCreditsUIFormatter.hpp"

namespace zentokit {

namespace {

constexpr std::string_view kGatewayChatPath = "/v1/ai/chat/completions";
constexpr std::string_view kOllamaChatEndpoint = "http://127.0.0.1:11434/api/chat";
constexpr std::string_view kLMStudioBaseURL = "http://127.0.0.1:1234/v1";
constexpr std::string_view kDefaultChatPath = "/chat/completions";
constexpr std::string_view kOpenAICompatibleFormat = "openai-compatible";
constexpr std::string_view kActiveFallback = "Kelvane Auto";

const std::vector<std::string_view> kAutoPicks = {"kelvane/kelvane-auto", "kelvane-auto", "openai/gpt-5-mini"};
const std::vector<std::string_view> kFastPicks = {"openai/gpt-5-mini", "google/gemini-2.5-flash"};
const std::vector<std::string_view> kCapablePicks = {"anthropic/claude-sonnet-4-5", "openai/gpt-5",
                                                     "google/gemini-2.5-pro"};
const std::vector<std::string_view> kFreeFallbackPicks = {"ollama/qwen3:8b", "ollama/llama3.2", "ollama/gemma3:12b"};

// The chip of a model installed on this computer.
const ZentoTextPair& readyHere() {
    static const ZentoTextPair macOS{"Ready on Mac", "Mac'te Hazır"};
    static const ZentoTextPair onLinux{"Ready on this computer", "Bilgisayarda hazır"};
    return zentoSystemWording(macOS, onLinux);
}

std::string gatewayEndpoint(std::string_view gatewayURL) { return std::string(gatewayURL) + std::string(kGatewayChatPath); }

std::string withoutOuterSlashes(std::string_view text) { return std::string(platform::trimmedOf(text, "/")); }

std::string normalizedModel(const ZentoAIConfig& config) {
    return platform::lowercased(platform::trimmed(config.model));
}

} // namespace

bool ZentoAIModelSelection::isRowSelected(const ZentoUnifiedModelRowItem& row, const ZentoAIConfig& config) {
    const std::string model = normalizedModel(config);
    return model == platform::lowercased(row.apiModelId) || model == platform::lowercased(row.id) ||
           (row.ollamaTag && model == platform::lowercased(*row.ollamaTag));
}

ZentoAIConfig ZentoAIModelSelection::applyModelSelection(const ZentoUnifiedModelRowItem& row,
                                                         const ZentoAIConfig& current,
                                                         const ZentoAIModelCatalogDocument& document,
                                                         std::string_view gatewayURL) {
    if (row.isKelvaneManaged) {
        return {ZentoAIProvider::kelvaneCredits, gatewayEndpoint(gatewayURL), row.apiModelId};
    }
    if (row.isLocal) {
        if (platform::lowercased(row.providerId) == "ollama") {
            return {ZentoAIProvider::ollamaLocal, std::string(kOllamaChatEndpoint), row.ollamaTag.value_or(row.apiModelId)};
        }
        const auto provider = document.provider(row.providerId);
        const std::string base = withoutOuterSlashes(provider ? provider->defaultBaseUrl : kLMStudioBaseURL);
        const std::string path = provider ? provider->chatPath : std::string(kDefaultChatPath);
        return {ZentoAIProvider::openAI, base + path, row.apiModelId};
    }
    if (current.provider == ZentoAIProvider::kelvaneCredits) {
        // The gateway routes catalog models by their full id ("openai/gpt-5-mini").
        return {ZentoAIProvider::kelvaneCredits, gatewayEndpoint(gatewayURL), row.id};
    }
    const auto provider = document.provider(row.providerId);
    const std::string endpoint = provider && provider->apiFormat == kOpenAICompatibleFormat
                                     ? withoutOuterSlashes(provider->defaultBaseUrl) + provider->chatPath
                                     : defaultEndpoint(ZentoAIProvider::openAI);
    return {ZentoAIProvider::openAI, endpoint, row.apiModelId};
}

std::optional<ZentoUnifiedModelRowItem> ZentoAIModelSelection::pick(const std::vector<ZentoUnifiedModelRowItem>& rows,
                                                                    const std::vector<std::string_view>& preferredIds) {
    for (std::string_view id : preferredIds) {
        const std::string wanted = platform::lowercased(id);
        for (const ZentoUnifiedModelRowItem& row : rows) {
            if (platform::lowercased(row.id) == wanted || platform::lowercased(row.apiModelId) == wanted) {
                return row;
            }
        }
    }
    return std::nullopt;
}

std::string ZentoAIModelSelection::activeLabel(const std::vector<ZentoUnifiedModelRowItem>& rows,
                                               const ZentoAIConfig& config) {
    for (const ZentoUnifiedModelRowItem& row : rows) {
        if (isRowSelected(row, config)) {
            return row.displayName;
        }
    }
    return config.model.empty() ? std::string(kActiveFallback) : config.model;
}

ZentoAIConfig ZentoAIModelSelection::providerDefaults(ZentoAIProvider provider) {
    return {provider, defaultEndpoint(provider), defaultModel(provider)};
}

ZentoAIModelFilterCategory ZentoAIModelSelection::categoryAfterChoosing(ZentoAIProvider provider,
                                                                        bool anyLocalModelReported) {
    switch (provider) {
    case ZentoAIProvider::openAI:
        return ZentoAIModelFilterCategory::cloud;
    case ZentoAIProvider::kelvaneCredits:
        return ZentoAIModelFilterCategory::kelvane;
    case ZentoAIProvider::ollamaLocal:
        break;
    }
    return anyLocalModelReported ? ZentoAIModelFilterCategory::installed : ZentoAIModelFilterCategory::local;
}

ZentoQuickPicksModel ZentoQuickPicksModel::of(const std::vector<ZentoUnifiedModelRowItem>& rows,
                                              const ZentoAIConfig& config, ZentoLanguage language) {
    auto t = [language](std::string_view en, std::string_view tr) { return zentoText(en, tr, language); };
    ZentoQuickPicksModel model;
    model.title = t("2. Quick Model Selection", "2. Hızlı Model Seçimi");
    model.subtitle = t("Not sure which to pick? Auto selects the best model for each task.",
                       "Emin değilseniz Otomatik seçeneği sizin için en uygun modeli seçer.");
    model.activeBadge =
        IHostLocalizer::localized(t("Active", "Aktif") + ": " + ZentoAIModelSelection::activeLabel(rows, config));

    auto add = [&](std::optional<ZentoUnifiedModelRowItem> row, std::string title, std::string badge, ZentoAITint tint,
                   std::string description) {
        if (!row) {
            return; // a tile without a row is left out; the others close up
        }
        ZentoQuickPickTileModel tile;
        tile.isSelected = ZentoAIModelSelection::isRowSelected(*row, config);
        tile.title = std::move(title);
        tile.badge = tile.isSelected ? "✓ " + t("Selected", "Seçili") : std::move(badge);
        tile.badgeTint = tile.isSelected ? ZentoAITint::success : tint;
        tile.description = std::move(description);
        tile.row = std::move(*row);
        model.tiles.push_back(std::move(tile));
    };

    add(ZentoAIModelSelection::pick(rows, kAutoPicks), t("Auto", "Otomatik"), t("Recommended", "Önerilen"),
        ZentoAITint::success,
        t("Picks fast models for simple tasks and strong models for complex ones.",
          "Basit işlerde hızlı, zor işlerde güçlü modeli sizin yerinize kendi seçer."));
    add(ZentoAIModelSelection::pick(rows, kFastPicks), t("Fast & Economical", "Hızlı & Ekonomik"),
        t("Everyday", "Günlük"), ZentoAITint::accentCyan,
        t("Great for summaries, quick answers, and everyday tasks.",
          "Özetleme, hızlı yanıtlar ve günlük kullanım için ideal."));
    add(ZentoAIModelSelection::pick(rows, kCapablePicks), t("Most Capable", "En Güçlü"), t("Detailed", "Detaylı"),
        ZentoAITint::accent,
        t("Best for deep analysis, coding, and complex multi-step work.",
          "Detaylı analiz, kodlama ve karmaşık görevler için."));

    std::optional<ZentoUnifiedModelRowItem> free;
    for (const ZentoUnifiedModelRowItem& row : rows) {
        if (row.isLocal && row.isInstalledLocally) {
            free = row;
            break;
        }
    }
    if (!free) {
        free = ZentoAIModelSelection::pick(rows, kFreeFallbackPicks);
    }
    if (free) {
        const bool ready = free->isInstalledLocally;
        add(free, t("Free (Local)", "Ücretsiz (Yerel)"),
            ready ? zentoText(readyHere(), language) : t("Offline", "Çevrimdışı"), ZentoAITint::success,
            ready ? zentoText(zentoSystemWording({"Runs right on your Mac with zero credits.",
                                                  "Kredi harcamadan doğrudan bilgisayarınızda çalışır."},
                                                 {"Runs right on this computer with zero credits.",
                                                  "Kredi harcamadan doğrudan bilgisayarınızda çalışır."}),
                              language)
                  : zentoText(zentoSystemWording({"Runs free on your Mac when Ollama is open.",
                                                  "Ollama kuruluysa kredi harcamadan bilgisayarınızda ücretsiz çalışır."},
                                                 {"Runs free on this computer when Ollama is open.",
                                                  "Ollama kuruluysa kredi harcamadan bilgisayarınızda ücretsiz çalışır."}),
                              language));
    }
    return model;
}

std::string zentoAICostLabel(const ZentoUnifiedModelRowItem& row, ZentoLanguage language) {
    auto t = [language](std::string_view en, std::string_view tr) { return zentoText(en, tr, language); };
    if (row.isLocal) {
        return t("Free · Local", "Ücretsiz · Yerel");
    }
    if (row.isManagedAutoRouter) {
        return t("Smart · Economical", "Akıllı · Ekonomik");
    }
    if (!row.pricing) {
        return t("Credits / API", "Kredi / Anahtar");
    }
    const std::optional<double>& input = row.pricing->inputPer1M;
    const std::optional<double>& output = row.pricing->outputPer1M;
    const bool noInput = !input || *input == 0;
    const bool noOutput = !output || *output == 0;
    if (noInput && noOutput) {
        return t("Free", "Ücretsiz");
    }
    if (!input || *input <= 0.35) {
        return t("Very Economical", "Çok Ekonomik");
    }
    if (*input <= 1.25) {
        return t("Economical", "Ekonomik");
    }
    if (*input <= 4) {
        return t("Standard", "Standart");
    }
    return t("Premium", "Üst Düzey"); // above 4, or not a number
}

std::string zentoAIMemoryChipText(double minRamGb) {
    // Rounded first, then held inside the 64-bit range before converting.
    const double rounded = std::round(minRamGb);
    std::int64_t whole = 0;
    if (rounded >= 9223372036854775807.0) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (rounded <= -9223372036854775808.0) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else if (!std::isnan(rounded)) {
        whole = static_cast<std::int64_t>(rounded);
    }
    return std::to_string(whole) + "+ GB RAM";
}

ZentoModelRowModel ZentoModelRowModel::of(const ZentoUnifiedModelRowItem& row, bool isSelected,
                                          ZentoLanguage language) {
    auto t = [language](std::string_view en, std::string_view tr) { return zentoText(en, tr, language); };
    ZentoModelRowModel model;
    model.title = row.displayName;
    if (row.isManagedAutoRouter) {
        model.recommendedChip = t("Recommended", "Önerilen");
    }
    if (row.isInstalledLocally) {
        model.readyChip = zentoText(readyHere(), language);
    }
    model.vendor = row.vendor;
    model.summary = row.summaryText;
    model.isSelected = isSelected;

    model.chips.push_back({zentoAICostLabel(row, language), row.isLocal ? ZentoAITint::success : ZentoAITint::textSecondary});
    if (row.minRamGb && *row.minRamGb > 0) {
        ZentoAITint tint = ZentoAITint::textSecondary;
        switch (row.ramFit) {
        case ZentoAIRamFit::comfortable:
            tint = ZentoAITint::success;
            break;
        case ZentoAIRamFit::tight:
            tint = ZentoAITint::warning;
            break;
        case ZentoAIRamFit::exceeds:
            tint = ZentoAITint::danger;
            break;
        case ZentoAIRamFit::cloud:
            break;
        }
        model.chips.push_back({zentoAIMemoryChipText(*row.minRamGb), tint});
    } else if (row.localSizeBytes && *row.localSizeBytes >= 1) {
        model.chips.push_back({ZentoCreditsUIFormatter::formatBytes(*row.localSizeBytes), ZentoAITint::success});
    }
    if (row.supportsVision && row.supportsReasoning) {
        model.chips.push_back({t("Vision & Deep Thinking", "Görsel & Derin Düşünme"), ZentoAITint::accent});
    } else if (row.supportsVision) {
        model.chips.push_back({t("Vision", "Görsel"), ZentoAITint::textSecondary});
    } else if (row.supportsReasoning) {
        model.chips.push_back({t("Deep Thinking", "Derin Düşünme"), ZentoAITint::accent});
    }
    return model;
}

std::string zentoAIAllModelsTitle(std::size_t rowCount, ZentoLanguage language) {
    const std::string count = std::to_string(rowCount);
    return zentoText("Browse & search all models (" + count + " models)",
                     "Tüm modelleri gör ve ara (" + count + " model)", language);
}

std::string zentoAIKeyFailureText(bool whileClearing, const ZentoAPIKeyStoreAnswer& answer, ZentoLanguage language) {
    using Outcome = ZentoAPIKeyStoreAnswer::Outcome;
    if (answer.outcome == Outcome::done) {
        return {};
    }
    const std::string what = whileClearing
                                 ? zentoText("The API key was not removed", "API anahtarı silinmedi", language)
                                 : zentoText("The API key was not saved", "API anahtarı kaydedilmedi", language);
    if (answer.outcome == Outcome::noKeyringService) {
        // The Secret Service is what the desktop's keyring offers; gnome-keyring
        // is the one every distribution packages under that name.
        return what + ": " +
               zentoText("no keyring service is running. Install and start gnome-keyring (or another Secret Service "
                         "such as KWallet or KeePassXC), then try again.",
                         "çalışan bir anahtarlık hizmeti yok. gnome-keyring'i (ya da KWallet veya KeePassXC gibi başka "
                         "bir Secret Service'i) kurup başlatın, sonra yeniden deneyin.",
                         language);
    }
    if (answer.outcome == Outcome::keyringNotUnlocked) {
        // The keyring's own words ("Object does not exist at path …") would
        // hide that the user only has to answer its prompt.
        return what + ": " +
               zentoText("the keyring's prompt was dismissed, so the keyring was not unlocked or created. Try again "
                         "and answer the prompt when it appears.",
                         "anahtarlığın istemi kapatıldığı için anahtarlık açılmadı ya da oluşturulmadı. Yeniden "
                         "deneyin ve istem göründüğünde yanıtlayın.",
                         language);
    }
    if (answer.outcome == Outcome::nothingToRemove) {
        return what + ": " +
               zentoText("the keyring holds no saved API key.", "anahtarlıkta kayıtlı bir API anahtarı yok.", language);
    }
    if (answer.outcome == Outcome::keyringNotAnswering) {
        return what + ": " +
               zentoText("the keyring did not answer. Check that the keyring service is running, then try again.",
                         "anahtarlık yanıt vermedi. Anahtarlık hizmetinin çalıştığını denetleyin, sonra yeniden "
                         "deneyin.",
                         language);
    }
    const std::string because = zentoText("the keyring refused it", "anahtarlık reddetti", language);
    return what + ": " + because + (answer.detail.empty() ? std::string(".") : " (" + answer.detail + ").");
}

std::string zentoAIKeyWaitingText(ZentoLanguage language) {
    return zentoText("Waiting for the keyring… If it asks for a password, answer it in its window.",
                     "Anahtarlık bekleniyor… Parola sorarsa kendi penceresinde yanıtlayın.", language);
}

std::string zentoAICatalogStatusLine(std::string_view catalogVersion, std::size_t rowCount, std::size_t localCount,
                                     ZentoLanguage language) {
    return std::string(catalogVersion) + " · " + std::to_string(rowCount) + " " + zentoText("models", "model", language) +
           " · " + std::to_string(localCount) + " " + zentoText("local installed", "yerel yüklü", language);
}

} // namespace zentokit
