#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsCard.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsUIState.hpp"
#include "ZentoKitUI/Support/FakeCatalogStore.hpp"
#include "ZentoKitUI/Support/FakeCreditsStore.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;
using zentotest::FakeCatalogStore;
using zentotest::FakeCreditsStore;

QColor accent() { return toQColor(accentColor(kGalleryPalette)); }

std::shared_ptr<FakeCreditsStore> signedIn() {
    auto store = std::make_shared<FakeCreditsStore>();
    auto& v = store->values;
    v.isSignedIn = true;
    ZentoCreditAccountProfile profile;
    profile.availableMicros = 42'750'000;
    profile.creditUnitMicros = 1'000'000;
    profile.email = "ada.lovelace@example.com";
    v.profile = profile;
    v.healthStatus = ZentoCreditsHealthStatus::healthy;
    v.currentAppName = "ZentoQuarn";
    ZentoAppBudgetStatus budget;
    budget.app = "ZentoQuarn";
    budget.dailyLimitCredits = 10;
    budget.spentTodayCredits = 2.4;
    budget.monthlyLimitCredits = 150;
    budget.spentMonthCredits = 37.5;
    v.currentAppBudget = budget;
    return store;
}

ZentoAIModelPricing price(double input, double output) {
    ZentoAIModelPricing pricing;
    pricing.currency = "USD";
    pricing.inputPer1M = input;
    pricing.outputPer1M = output;
    return pricing;
}

ZentoAIModelSpec model(std::string id, std::string apiModelId, std::string name, std::string vendor,
                       std::string summary, std::optional<ZentoAIModelPricing> pricing, bool vision, bool reasoning,
                       std::int64_t sortOrder) {
    ZentoAIModelSpec m;
    m.id = std::move(id);
    m.providerId = m.id.substr(0, m.id.find('/'));
    m.apiModelId = std::move(apiModelId);
    m.displayName = std::move(name);
    m.vendor = std::move(vendor);
    m.family = m.providerId;
    m.deployment = "cloud";
    m.summary.en = std::move(summary);
    m.pricing = std::move(pricing);
    m.capabilities.vision = vision;
    m.capabilities.reasoning = reasoning;
    m.capabilities.toolCalling = true;
    m.sortOrder = sortOrder;
    return m;
}

ZentoAIModelSpec localModel(std::string id, std::string tag, std::string name, std::string vendor,
                            std::string summary, double minRam, std::int64_t sortOrder) {
    ZentoAIModelSpec m = model(std::move(id), tag, std::move(name), std::move(vendor), std::move(summary),
                               std::nullopt, false, true, sortOrder);
    m.deployment = "local";
    m.localSpecs = ZentoAILocalModelSpecs{};
    m.localSpecs->minRamGb = minRam;
    m.localSpecs->ollamaTag = tag;
    return m;
}

// A catalog with cloud models of every price grade and three local models,
// one of them installed, plus an installed model the catalog does not know.
std::shared_ptr<FakeCatalogStore> fixtureCatalog() {
    auto store = std::make_shared<FakeCatalogStore>();
    store->catalog.catalogVersion = "2026.12.1";
    const auto qwen = localModel("ollama/qwen3:8b", "qwen3:8b", "Qwen 3 8B", "Alibaba",
                                 "Strong local all-rounder with a thinking mode.", 7.5, 1);
    store->catalog.models = {
        model("openai/gpt-5-mini", "gpt-5-mini", "GPT-5 mini", "OpenAI", "Fast, low-cost model for everyday tasks.",
              price(0.25, 2), true, true, 1),
        model("google/gemini-2.5-flash", "gemini-2.5-flash", "Gemini 2.5 Flash", "Google",
              "Quick multimodal answers with a very large context.", price(0.3, 2.5), true, false, 2),
        model("anthropic/claude-sonnet-4-5", "claude-sonnet-4-5", "Claude Sonnet 4.5", "Anthropic",
              "Careful reasoning and coding for long agent tasks.", price(3, 15), true, true, 3),
        model("openai/gpt-5", "gpt-5", "GPT-5", "OpenAI", "Deep analysis and complex multi-step work.",
              price(1.25, 10), true, true, 4),
        model("google/gemini-2.5-pro", "gemini-2.5-pro", "Gemini 2.5 Pro", "Google",
              "Long documents, code and images in one model.", price(4.5, 20), true, true, 5),
        qwen,
        localModel("ollama/gemma3:12b", "gemma3:12b", "Gemma 3 12B", "Google",
                   "Balanced local model for writing and summaries.", 12, 2),
        localModel("ollama/llama3.3:70b", "llama3.3:70b", "Llama 3.3 70B", "Meta",
                   "Large local model for machines with plenty of memory.", 48, 3),
    };
    ZentoAIDiscoveredLocalModel installedQwen;
    installedQwen.id = "ollama/qwen3:8b";
    installedQwen.providerId = "ollama";
    installedQwen.apiModelId = "qwen3:8b";
    installedQwen.displayName = "qwen3:8b";
    installedQwen.sizeBytes = 5'200'000'000;
    installedQwen.catalogMatch = qwen;
    ZentoAIDiscoveredLocalModel mistral;
    mistral.id = "ollama/mistral-small";
    mistral.providerId = "ollama";
    mistral.apiModelId = "mistral-small";
    mistral.displayName = "mistral-small";
    mistral.sizeBytes = 14'300'000'000;
    store->discovered = {mistral, installedQwen};
    return store;
}

struct SceneHost {
    ZentoAIConfig config;
};

std::unique_ptr<QWidget> cardScene(ZentoAIConfig initial, std::shared_ptr<FakeCatalogStore> catalog, bool hasSavedKey,
                                   const std::function<void(ZentoAIUnifiedSettingsCard&)>& arrange, QSize size,
                                   ZentoLanguage language = ZentoLanguage::en) {
    auto window = groundWindow();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(24, 24, 24, 24);
    auto host = std::make_shared<SceneHost>(SceneHost{std::move(initial)});
    ZentoAIConfigBinding binding{[host] { return host->config; },
                                 [host](const ZentoAIConfig& config) { host->config = config; }};
    auto* card = new ZentoAIUnifiedSettingsCard(
        std::move(binding), hasSavedKey,
        [](const std::string&, ZentoAIUnifiedSettingsCard::APIKeyStoreReply reply) {
            reply(ZentoAPIKeyStoreAnswer::done());
        },
        [](ZentoAIUnifiedSettingsCard::APIKeyStoreReply reply) { reply(ZentoAPIKeyStoreAnswer::done()); },
        [] {}, accent(), language, signedIn(), std::move(catalog));
    arrange(*card);
    layout->addWidget(card);
    window->resize(size);
    return window;
}

std::unique_ptr<QWidget> collapsed() {
    return cardScene(ZentoAIConfig::make(ZentoAIProvider::kelvaneCredits), fixtureCatalog(), false,
                     [](ZentoAIUnifiedSettingsCard&) {}, QSize(640, 720));
}

std::unique_ptr<QWidget> models() {
    // The local models: installed, catalogued and installed, and too large for some machines.
    return cardScene({ZentoAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "qwen3:8b"}, fixtureCatalog(),
                     false,
                     [](ZentoAIUnifiedSettingsCard& card) {
                         card.uiState().setShowAllModels(true);
                         card.uiState().setSelectedCategory(ZentoAIModelFilterCategory::local);
                     },
                     QSize(640, 1080));
}

std::unique_ptr<QWidget> ownKey() {
    return cardScene(ZentoAIConfig::make(ZentoAIProvider::openAI), fixtureCatalog(), true,
                     [](ZentoAIUnifiedSettingsCard& card) {
                         card.uiState().setShowOwnKeySection(true);
                         card.uiState().setShowAdvancedSettings(true);
                         card.uiState().setAPIKeyInput("sk-proj-example");
                         card.uiState().setAPIKeyFeedback("API key saved.");
                     },
                     QSize(640, 1080));
}

// In Turkish: the key store's and the computer's names, and the manual fields' labels.
std::unique_ptr<QWidget> ownKeyTurkish() {
    return cardScene(ZentoAIConfig::make(ZentoAIProvider::openAI), fixtureCatalog(), true,
                     [](ZentoAIUnifiedSettingsCard& card) {
                         card.uiState().setShowAllModels(true);
                         card.uiState().setSelectedCategory(ZentoAIModelFilterCategory::installed);
                         card.uiState().setShowOwnKeySection(true);
                         card.uiState().setShowAdvancedSettings(true);
                     },
                     QSize(640, 1280), ZentoLanguage::tr);
}

// A save the keyring could not do: no keyring service runs.
std::unique_ptr<QWidget> keyNotSaved(ZentoLanguage language) {
    return cardScene(ZentoAIConfig::make(ZentoAIProvider::openAI), fixtureCatalog(), false,
                     [](ZentoAIUnifiedSettingsCard& card) {
                         card.uiState().setShowOwnKeySection(true);
                         card.uiState().setAPIKeyInput("sk-proj-example");
                         card.uiState().setAPIKeyFailure(ZentoAIUnifiedSettingsUIState::APIKeyFailure{
                             false, ZentoAPIKeyStoreAnswer::noKeyringService()});
                     },
                     QSize(640, 900), language);
}

// A clear of a key in a locked keyring whose prompt was dismissed: the key
// stays, with its badge, and the card says why nothing was removed.
std::unique_ptr<QWidget> keyNotRemoved(ZentoLanguage language) {
    return cardScene(ZentoAIConfig::make(ZentoAIProvider::openAI), fixtureCatalog(), true,
                     [](ZentoAIUnifiedSettingsCard& card) {
                         card.uiState().setShowOwnKeySection(true);
                         card.uiState().setAPIKeyFailure(ZentoAIUnifiedSettingsUIState::APIKeyFailure{
                             true, ZentoAPIKeyStoreAnswer::keyringNotUnlocked()});
                     },
                     QSize(640, 900), language);
}

// A save the keyring is still working on: it may be asking for a password.
std::unique_ptr<QWidget> keyWaiting(ZentoLanguage language) {
    return cardScene(ZentoAIConfig::make(ZentoAIProvider::openAI), fixtureCatalog(), false,
                     [](ZentoAIUnifiedSettingsCard& card) {
                         card.uiState().setShowOwnKeySection(true);
                         card.uiState().setAPIKeyInput("sk-proj-example");
                         card.uiState().setAPIKeyPending(ZentoAIUnifiedSettingsUIState::APIKeyOperation::saving);
                     },
                     QSize(640, 900), language);
}

const SceneRegistration keyWaitingRegistration("ai-settings-card-key-waiting",
                                               [] { return keyWaiting(ZentoLanguage::en); });
const SceneRegistration keyWaitingTurkishRegistration("ai-settings-card-key-waiting-tr",
                                                      [] { return keyWaiting(ZentoLanguage::tr); });
const SceneRegistration keyNotSavedRegistration("ai-settings-card-key-not-saved",
                                                [] { return keyNotSaved(ZentoLanguage::en); });
const SceneRegistration keyNotSavedTurkishRegistration("ai-settings-card-key-not-saved-tr",
                                                       [] { return keyNotSaved(ZentoLanguage::tr); });
const SceneRegistration keyNotRemovedRegistration("ai-settings-card-key-not-removed",
                                                  [] { return keyNotRemoved(ZentoLanguage::en); });
const SceneRegistration keyNotRemovedTurkishRegistration("ai-settings-card-key-not-removed-tr",
                                                         [] { return keyNotRemoved(ZentoLanguage::tr); });
const SceneRegistration collapsedRegistration("ai-settings-card", collapsed);
const SceneRegistration ownKeyTurkishRegistration("ai-settings-card-own-key-tr", ownKeyTurkish);
const SceneRegistration modelsRegistration("ai-settings-card-models", models);
const SceneRegistration ownKeyRegistration("ai-settings-card-own-key", ownKey);

} // namespace
} // namespace zentogallery
