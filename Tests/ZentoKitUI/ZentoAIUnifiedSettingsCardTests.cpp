#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QCoreApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QScreen>

#include "Platform/NotificationCenter.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoAIProvider.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/ZentoAISettingsViewParts.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsCard.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsUIState.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"
#include "ZentoKitUI/Support/FakeCatalogStore.hpp"
#include "ZentoKitUI/Support/FakeCreditsStore.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {
namespace {

using zentotest::FakeCatalogStore;
using zentotest::FakeCreditsStore;

const QColor kAccent(169, 139, 255);

ZentoAIModelSpec cloudModel(std::string id, std::string apiModelId, std::string name) {
    ZentoAIModelSpec model;
    model.id = std::move(id);
    model.providerId = model.id.substr(0, model.id.find('/'));
    model.apiModelId = std::move(apiModelId);
    model.displayName = std::move(name);
    model.vendor = "Vendor";
    model.deployment = "cloud";
    return model;
}

ZentoAIDiscoveredLocalModel installed(std::string name) {
    ZentoAIDiscoveredLocalModel model;
    model.id = "ollama/" + name;
    model.providerId = "ollama";
    model.apiModelId = name;
    model.displayName = name;
    return model;
}

// A host: its configuration, its key store and the two stores the card observes.
struct Host {
    ZentoAIConfig config{ZentoAIProvider::kelvaneCredits, "https://gateway.example/v1/ai/chat/completions",
                         "kelvane-auto"};
    int configWrites = 0;
    std::vector<std::string> savedKeys;
    bool keyStoreWorks = true;
    // What the key store answers while it does not work.
    ZentoAPIKeyStoreAnswer refusal = ZentoAPIKeyStoreAnswer::failed("the collection is read-only");
    int clears = 0;
    int connects = 0;
    // With `answerLater` the key store keeps its reply, as a keyring waiting
    // for the person at its prompt does, until the test gives it.
    bool answerLater = false;
    ZentoAIUnifiedSettingsCard::APIKeyStoreReply pendingReply;
    std::shared_ptr<FakeCreditsStore> credits = std::make_shared<FakeCreditsStore>();
    std::shared_ptr<FakeCatalogStore> catalog = std::make_shared<FakeCatalogStore>();

    Host() {
        catalog->catalog.catalogVersion = "2026.12.1";
        catalog->catalog.models = {cloudModel("openai/gpt-5-mini", "gpt-5-mini", "GPT-5 mini"),
                                   cloudModel("google/gemini-2.5-pro", "gemini-2.5-pro", "Gemini 2.5 Pro")};
    }

    std::unique_ptr<ZentoAIUnifiedSettingsCard> card(std::optional<ZentoLanguage> language = ZentoLanguage::en,
                                                     bool withClear = true, bool withConnect = false,
                                                     bool hasSavedKey = false) {
        ZentoAIConfigBinding binding{[this] { return config; },
                                     [this](const ZentoAIConfig& value) {
                                         config = value;
                                         ++configWrites;
                                     }};
        ZentoAIUnifiedSettingsCard::ClearAPIKey clear;
        if (withClear) {
            clear = [this](ZentoAIUnifiedSettingsCard::APIKeyStoreReply reply) {
                ++clears;
                answer(std::move(reply));
            };
        }
        std::function<void()> connect;
        if (withConnect) {
            connect = [this] { ++connects; };
        }
        auto made = std::make_unique<ZentoAIUnifiedSettingsCard>(
            std::move(binding), hasSavedKey,
            [this](const std::string& key, ZentoAIUnifiedSettingsCard::APIKeyStoreReply reply) {
                savedKeys.push_back(key);
                answer(std::move(reply));
            },
            std::move(clear), std::move(connect), kAccent, language, credits, catalog);
        made->resize(620, 1200);
        return made;
    }

    void answer(ZentoAIUnifiedSettingsCard::APIKeyStoreReply reply) {
        if (answerLater) {
            pendingReply = std::move(reply);
            return;
        }
        reply(keyStoreWorks ? ZentoAPIKeyStoreAnswer::done() : refusal);
    }
};

// Clicks Save or Clear and lets the host's answer arrive: even an answer given
// at once reaches the card through the event loop.
void clickAndSettle(ZentoAIUnifiedSettingsCard& card, QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.uiState().apiKeyPending().has_value(); }));
}

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void typeInto(QLineEdit& field, const QString& text) {
    field.setFocus();
    QTest::keyClicks(&field, text);
}

int selectedCount(const std::vector<ZentoAIPlainButton*>& buttons) {
    int count = 0;
    for (auto* button : buttons) {
        count += button->property("selected").toBool() ? 1 : 0;
    }
    return count;
}

// --- Showing ------------------------------------------------------------------------------------

TEST(ZentoAIUnifiedSettingsCardTests, ShowingRefreshesTheAccountThenTheCatalogEachTime) {
    Host host;
    std::vector<int> creditsChecksAtCatalogRefresh;
    host.catalog->onRefresh = [&](FakeCatalogStore::Refresh) {
        creditsChecksAtCatalogRefresh.push_back(host.credits->refreshIfStaleCalls);
    };
    auto card = host.card();
    EXPECT_TRUE(host.catalog->refreshes.empty()) << "nothing before the card is shown";
    zentotest::showAndWait(*card);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.catalog->refreshes.size() == 1; }));
    EXPECT_EQ(host.credits->refreshIfStaleAges, std::vector<double>{300});
    EXPECT_EQ(host.catalog->refreshes[0], (FakeCatalogStore::Refresh{false, true}));
    EXPECT_EQ(creditsChecksAtCatalogRefresh, std::vector<int>{1}) << "the account first, then the catalog";

    card->hide();
    zentotest::showAndWait(*card);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.catalog->refreshes.size() == 2; }));
    EXPECT_EQ(host.credits->refreshIfStaleAges, (std::vector<double>{300, 300}));
    EXPECT_EQ(creditsChecksAtCatalogRefresh, (std::vector<int>{1, 2}));
    QTest::qWait(20);
    EXPECT_EQ(host.catalog->refreshes.size(), 2u) << "exactly one pair per showing";
}

TEST(ZentoAIUnifiedSettingsCardTests, AHiddenCardStartsNoCatalogRefresh) {
    Host host;
    auto card = host.card();
    card->show();
    card->hide(); // before the refresh task ran at all
    QTest::qWait(30);
    EXPECT_EQ(host.credits->refreshIfStaleCalls, 0);
    EXPECT_TRUE(host.catalog->refreshes.empty());
}

// --- Language and identity ------------------------------------------------------------------------

TEST(ZentoAIUnifiedSettingsCardTests, AFixedLanguageStaysAndAFollowingCardSwitches) {
    zentotest::ScopedEnvironment environment({{std::string("LANGUAGE"), std::optional<std::string>("en")}});
    if (ZentoLanguage::storedPreferenceCode() != ZentoLanguage::systemPreferenceCode) {
        GTEST_SKIP() << "a stored language preference decides the interface language here";
    }
    Host host;
    auto turkish = host.card(ZentoLanguage::tr);
    auto following = host.card(std::nullopt);
    EXPECT_EQ(following->quickPicksTitle().text(), "2. Quick Model Selection");
    EXPECT_EQ(following->allRows()[0].displayName, "Kelvane Auto (Smart Cost Router)");
    EXPECT_EQ(turkish->quickPicksTitle().text(), "2. Hızlı Model Seçimi");

    ::setenv("LANGUAGE", "tr", 1);
    platform::NotificationCenter::defaultCenter().post(std::string(zentoLanguageDidChange), ZentoLanguage::tr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return following->quickPicksTitle().text() == "2. Hızlı Model Seçimi"; }));
    EXPECT_EQ(following->allRows()[0].displayName, "Kelvane Auto (Akıllı Maliyet Yönlendirici)");
    EXPECT_EQ(following->allModelsSection().title(), "Tüm modelleri gör ve ara (5 model)");
    EXPECT_EQ(turkish->quickPicksTitle().text(), "2. Hızlı Model Seçimi");

    ::setenv("LANGUAGE", "en", 1);
    platform::NotificationCenter::defaultCenter().post(std::string(zentoLanguageDidChange), ZentoLanguage::en);
    ASSERT_TRUE(QTest::qWaitFor([&] { return following->quickPicksTitle().text() == "2. Quick Model Selection"; }));
    EXPECT_EQ(turkish->quickPicksTitle().text(), "2. Hızlı Model Seçimi") << "the fixed card never follows";
    EXPECT_EQ(turkish->ownKeySection().title(), "Kendi API anahtarımı kullanmak istiyorum (İsteğe bağlı)");
}

TEST(ZentoAIUnifiedSettingsCardTests, TwoCardsShareTheStoresButNotTheirSections) {
    Host host;
    auto first = host.card();
    auto second = host.card();
    click(&first->allModelsSection().header());
    EXPECT_TRUE(first->uiState().showAllModels());
    EXPECT_NE(first->allModelsSection().content(), nullptr);
    EXPECT_FALSE(second->uiState().showAllModels());
    EXPECT_EQ(second->allModelsSection().content(), nullptr) << "a collapsed section builds nothing";

    host.catalog->update([](FakeCatalogStore& store) {
        store.catalog.models.push_back(cloudModel("anthropic/claude-sonnet-4-5", "claude-sonnet-4-5", "Claude"));
    });
    EXPECT_EQ(first->allModelsSection().title(), "Browse & search all models (6 models)");
    EXPECT_EQ(second->allModelsSection().title(), "Browse & search all models (6 models)");
    EXPECT_EQ(second->quickPickTiles().size(), 3u) << "Auto, Fast & Economical, Most Capable";
}

// --- Quick picks -------------------------------------------------------------------------------------

TEST(ZentoAIUnifiedSettingsCardTests, ATileWritesItsModelAndShowsAsSelected) {
    Host host;
    host.config = {ZentoAIProvider::openAI, "https://api.example/v1/chat/completions", ""};
    auto card = host.card();
    EXPECT_EQ(card->activeBadge().text(), "Active: Kelvane Auto");
    const auto tiles = card->quickPickTiles();
    ASSERT_EQ(tiles.size(), 3u);
    click(tiles[1]); // Fast & Economical: openai/gpt-5-mini, outside the gateway
    EXPECT_EQ(host.config.provider, ZentoAIProvider::openAI);
    EXPECT_EQ(host.config.model, "gpt-5-mini");
    EXPECT_EQ(host.config.endpointURL, defaultEndpoint(ZentoAIProvider::openAI));
    EXPECT_EQ(card->activeBadge().text(), "Active: GPT-5 mini");
    EXPECT_EQ(selectedCount(card->quickPickTiles()), 1);
    EXPECT_TRUE(card->quickPickTiles()[1]->property("selected").toBool());
    EXPECT_EQ(card->quickPickTiles()[1]->findChild<ZentoCapsuleLabel*>("badge")->text(), "✓ Selected");
}

// --- Model browser -------------------------------------------------------------------------------------

TEST(ZentoAIUnifiedSettingsCardTests, TheModelBrowserFiltersSearchesAndSelects) {
    Host host;
    host.catalog->discovered = {installed("llama3.2")};
    auto card = host.card();
    zentotest::showAndWait(*card);
    click(&card->allModelsSection().header());
    const auto& parts = card->allModelsParts();
    ASSERT_NE(parts.searchBar, nullptr);
    EXPECT_EQ(parts.rows.size(), 6u);
    EXPECT_FALSE(parts.searchBar->clearButton().isVisible());
    EXPECT_EQ(parts.searchBar->field().placeholderText(), "Search models (ChatGPT, Claude, Gemini, free…)");

    typeInto(parts.searchBar->field(), " ");
    EXPECT_TRUE(parts.searchBar->clearButton().isVisible()) << "a single space already shows the clear button";
    typeInto(parts.searchBar->field(), "gemini");
    EXPECT_EQ(card->allModelsParts().rows.size(), 1u);
    EXPECT_EQ(card->allModelsSection().title(), "Browse & search all models (6 models)") << "all rows, not the visible";

    typeInto(parts.searchBar->field(), "zzz");
    EXPECT_TRUE(card->allModelsParts().rows.empty());
    EXPECT_TRUE(parts.emptyText->isVisible());
    EXPECT_EQ(parts.emptyText->text(), "No models match this filter.");
    EXPECT_FALSE(parts.list->isVisible());
    EXPECT_TRUE(parts.searchBar->isVisible());
    EXPECT_EQ(parts.chips.size(), 7u);
    EXPECT_TRUE(parts.chips[0]->isVisible());

    click(&card->allModelsParts().searchBar->clearButton());
    EXPECT_EQ(card->uiState().searchQuery(), "");
    EXPECT_EQ(parts.searchBar->field().text(), "");
    EXPECT_FALSE(parts.searchBar->clearButton().isVisible());
    EXPECT_EQ(card->allModelsParts().rows.size(), 6u);

    click(parts.chips[3]); // Local
    click(parts.chips[3]);
    EXPECT_EQ(card->uiState().selectedCategory(), ZentoAIModelFilterCategory::local);
    EXPECT_EQ(selectedCount(parts.chips), 1);
    EXPECT_TRUE(parts.chips[3]->property("selected").toBool());
    ASSERT_EQ(card->allModelsParts().rows.size(), 1u);

    ZentoAIPlainButton* llama = card->allModelsParts().rows[0];
    EXPECT_FALSE(llama->property("selected").toBool());
    EXPECT_EQ(llama->findChildren<ZentoSymbol*>().size(), 0);
    click(llama);
    EXPECT_EQ(host.config, (ZentoAIConfig{ZentoAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2"}));
    QCoreApplication::processEvents();
    ZentoAIPlainButton* selected = card->allModelsParts().rows[0];
    EXPECT_TRUE(selected->property("selected").toBool());
    EXPECT_EQ(selected->fill(), toQColor(ZentoGlassTokens::surface3()));
    QColor border = kAccent;
    border.setAlphaF(0.8f);
    EXPECT_EQ(selected->border(), border);
    const auto symbols = selected->findChildren<ZentoSymbol*>();
    ASSERT_EQ(symbols.size(), 1);
    EXPECT_EQ(symbols[0]->symbolName(), "checkmark.circle.fill");
    EXPECT_EQ(symbols[0]->colour(), kAccent);
}

TEST(ZentoAIUnifiedSettingsCardTests, ALongListBuildsOnlyTheRowsScrolledIntoView) {
    Host host;
    for (int i = 0; i < 300; ++i) {
        host.catalog->catalog.models.push_back(
            cloudModel("vendor/model-" + std::to_string(i), "model-" + std::to_string(i), "Model " + std::to_string(i)));
    }
    auto card = host.card();
    zentotest::showAndWait(*card);
    click(&card->allModelsSection().header());
    QCoreApplication::processEvents();
    const auto& parts = card->allModelsParts();
    ASSERT_NE(parts.list, nullptr);
    EXPECT_EQ(parts.visibleRowCount, 305u);
    const std::size_t firstScreen = parts.rows.size();
    EXPECT_GE(firstScreen, 3u) << "the region is filled";
    EXPECT_LT(firstScreen, 40u) << "not every row is built";

    // Scrolling down builds the rows that come into view, until the last one.
    QScrollBar* bar = parts.list->verticalScrollBar();
    for (int step = 0; step < 400 && card->allModelsParts().rows.size() < 305; ++step) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(card->allModelsParts().rows.size(), 305u);
    EXPECT_EQ(card->allModelsParts().rows.back()->text(), "Model 99") << "the rows keep the list's order";

    // A store change keeps the place; a new search starts again at the top.
    const int place = bar->value();
    host.credits->update([](auto&) {});
    EXPECT_EQ(card->allModelsParts().rows.size(), 305u);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), place);
    typeInto(card->allModelsParts().searchBar->field(), "model 1");
    EXPECT_EQ(card->allModelsParts().visibleRowCount, 111u); // 1, 10-19, 100-199
    EXPECT_LT(card->allModelsParts().rows.size(), 40u);
    EXPECT_EQ(bar->value(), 0);
}

// The pixels a window shows (its backing store, where a scroll that moved old
// pixels leaves its traces) that differ from the same window drawn afresh.
int stalePixels(QWidget& window, const QWidget& region) {
    const QRect area(region.mapTo(&window, QPoint(0, 0)), region.size());
    const QImage shown = window.screen()
                             ->grabWindow(window.winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32)
                             .copy(area);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(area);
    if (shown.size() != fresh.size()) {
        return shown.width() * shown.height();
    }
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            const int delta = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x]))});
            differing += delta > 6 ? 1 : 0;
        }
    }
    return differing;
}

TEST(ZentoAIUnifiedSettingsCardTests, EveryFrameAfterAScrollIsWhatAFreshDrawingShows) {
    Host host;
    for (int i = 0; i < 120; ++i) {
        ZentoAIModelSpec model =
            cloudModel("vendor/model-" + std::to_string(i), "model-" + std::to_string(i), "Model " + std::to_string(i));
        model.summary.en = i % 3 == 0 ? "A longer summary that wraps onto a second line in the card's narrow list of "
                                        "models, so the rows differ in height."
                                      : "Short.";
        host.catalog->catalog.models.push_back(model);
    }
    // The card on the product's ground, as the studio window shows it.
    QWidget window;
    ZentoGroundBackground::underlay(window, ZentoProductPalette::deepEmerald);
    auto* layout = new QVBoxLayout(&window);
    auto card = host.card();
    layout->addWidget(card.get());
    window.resize(620, 1000);
    zentotest::showAndWait(window);
    click(&card->allModelsSection().header());
    QCoreApplication::processEvents();
    const auto& parts = card->allModelsParts();
    ASSERT_NE(parts.list, nullptr);
    const QWidget& viewport = *parts.list->viewport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalePixels(window, viewport) == 0; })) << "the first frame";

    // The wheel's steps, down and back up, with no repaint of the whole
    // window in between.
    QScrollBar* bar = parts.list->verticalScrollBar();
    const int steps[] = {40, 40, 120, 37, 300, -90, -40, -200, 600, -1000};
    for (const int step : steps) {
        bar->setValue(bar->value() + step);
        // Once the frame is drawn (the window system's update comes later): a
        // strip that was moved instead of drawn never heals by itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return stalePixels(window, viewport) == 0; }, 3000))
            << "after scrolling by " << step << " to " << bar->value();
    }
}

// Scrolled to its end, the list ends at its last row: the rows' holder is
// as tall as its rows at the list's width, however the rows wrap.
TEST(ZentoAIUnifiedSettingsCardTests, ScrolledToTheEndTheListEndsAtItsLastRow) {
    Host host;
    for (int i = 0; i < 60; ++i) {
        ZentoAIModelSpec model =
            cloudModel("vendor/model-" + std::to_string(i), "model-" + std::to_string(i), "Model " + std::to_string(i));
        model.summary.en = i % 2 == 0 ? "A longer summary that wraps onto a second line in the card's narrow list of "
                                        "models, so the rows differ in height."
                                      : "Short.";
        host.catalog->catalog.models.push_back(model);
    }
    for (const int width : {620, 900}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto card = host.card();
        layout->addWidget(card.get());
        window.resize(width, 1000);
        zentotest::showAndWait(window);
        click(&card->allModelsSection().header());
        QCoreApplication::processEvents();
        const auto& parts = card->allModelsParts();
        ASSERT_NE(parts.list, nullptr);
        QScrollBar* bar = parts.list->verticalScrollBar();
        for (int step = 0; step < 200 && parts.rows.size() < parts.visibleRowCount; ++step) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(parts.rows.size(), parts.visibleRowCount);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QWidget* viewport = parts.list->viewport();
        const int lastRowBottom = parts.rows.back()->mapTo(viewport, QPoint(0, parts.rows.back()->height())).y();
        // The holder's own margin (2 px) below the last row, nothing more.
        EXPECT_LE(viewport->height() - lastRowBottom, 2) << "at " << width << " px: empty space below the last row";
        EXPECT_GE(viewport->height() - lastRowBottom, 0) << "at " << width << " px: the last row is cut";
    }
}

// --- Own key and provider --------------------------------------------------------------------------------

TEST(ZentoAIUnifiedSettingsCardTests, TheOwnKeyReachesTheHostTrimmedAndOnlyAStoredKeyIsReported) {
    Host host;
    auto card = host.card();
    zentotest::showAndWait(*card);
    click(&card->ownKeySection().header());
    const auto& parts = card->ownKeyParts();
    ASSERT_EQ(parts.providerTiles.size(), 3u);
    EXPECT_FALSE(parts.keyBlock->isVisible()) << "only for the own-key provider";
    click(parts.providerTiles[1]);
    EXPECT_EQ(host.config, ZentoAIConfig::make(ZentoAIProvider::openAI));
    EXPECT_EQ(card->uiState().selectedCategory(), ZentoAIModelFilterCategory::cloud);
    ASSERT_TRUE(parts.keyBlock->isVisible());
    EXPECT_EQ(parts.keyField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(parts.keyField->placeholderText(), "sk-…");
    EXPECT_FALSE(parts.savedBadge->isVisible());

    typeInto(*parts.keyField, "   ");
    EXPECT_FALSE(parts.saveButton->isEnabled()) << "blanks are no key";
    QTest::keyClick(parts.keyField, Qt::Key_Return);
    EXPECT_TRUE(host.savedKeys.empty()) << "Return does not save";

    card->uiState().setAPIKeyInput(" sk-abc \n");
    EXPECT_TRUE(parts.saveButton->isEnabled());
    clickAndSettle(*card, parts.saveButton);
    EXPECT_EQ(host.savedKeys, std::vector<std::string>{"sk-abc"});
    EXPECT_EQ(parts.keyField->text(), "");
    ASSERT_TRUE(parts.feedback->isVisible());
    EXPECT_EQ(parts.feedback->text(), "API key saved.");

    // A host whose key store fails: the key stays typed and nothing claims success.
    host.keyStoreWorks = false;
    typeInto(*parts.keyField, "sk-new");
    clickAndSettle(*card, parts.saveButton);
    EXPECT_EQ(host.savedKeys.back(), "sk-new");
    EXPECT_EQ(parts.keyField->text(), "sk-new");
    EXPECT_FALSE(card->uiState().apiKeyFeedback().has_value());
    ASSERT_TRUE(parts.feedback->isVisible()) << "a refused key is never only logged";
    EXPECT_EQ(parts.feedback->text(),
              "The API key was not saved: the keyring refused it (the collection is read-only).");
}

TEST(ZentoAIUnifiedSettingsCardTests, AKeyTheKeyringDidNotKeepIsShownWithWhyInTheCardsLanguage) {
    const QColor danger = toQColor(ZentoGlassTokens::danger());
    const QColor success = toQColor(ZentoGlassTokens::success());
    struct Case {
        ZentoLanguage language;
        ZentoAPIKeyStoreAnswer answer;
        std::string notSaved;
        std::string notRemoved;
    };
    const std::string noServiceEn = "no keyring service is running. Install and start gnome-keyring (or another "
                                    "Secret Service such as KWallet or KeePassXC), then try again.";
    const std::string noServiceTr = "çalışan bir anahtarlık hizmeti yok. gnome-keyring'i (ya da KWallet veya "
                                    "KeePassXC gibi başka bir Secret Service'i) kurup başlatın, sonra yeniden deneyin.";
    const std::string promptEn = "the keyring's prompt was dismissed, so the keyring was not unlocked or created. "
                                 "Try again and answer the prompt when it appears.";
    const std::string promptTr = "anahtarlığın istemi kapatıldığı için anahtarlık açılmadı ya da oluşturulmadı. "
                                 "Yeniden deneyin ve istem göründüğünde yanıtlayın.";
    const std::string silentEn = "the keyring did not answer. Check that the keyring service is running, then try "
                                 "again.";
    const std::string missingLogin = "Object does not exist at path “/org/freedesktop/secrets/collection/login”";
    const Case cases[] = {
        {ZentoLanguage::en, ZentoAPIKeyStoreAnswer::keyringNotUnlocked(missingLogin),
         "The API key was not saved: " + promptEn, "The API key was not removed: " + promptEn},
        {ZentoLanguage::tr, ZentoAPIKeyStoreAnswer::keyringNotUnlocked(missingLogin),
         "API anahtarı kaydedilmedi: " + promptTr, "API anahtarı silinmedi: " + promptTr},
        {ZentoLanguage::en, ZentoAPIKeyStoreAnswer::noKeyringService("The name is not activatable"),
         "The API key was not saved: " + noServiceEn, "The API key was not removed: " + noServiceEn},
        {ZentoLanguage::tr, ZentoAPIKeyStoreAnswer::noKeyringService(), "API anahtarı kaydedilmedi: " + noServiceTr,
         "API anahtarı silinmedi: " + noServiceTr},
        {ZentoLanguage::en, ZentoAPIKeyStoreAnswer::keyringNotAnswering("the Secret Service did not answer"),
         "The API key was not saved: " + silentEn, "The API key was not removed: " + silentEn},
        {ZentoLanguage::tr, ZentoAPIKeyStoreAnswer::failed("Cannot create an item in a locked collection"),
         "API anahtarı kaydedilmedi: anahtarlık reddetti (Cannot create an item in a locked collection).",
         "API anahtarı silinmedi: anahtarlık reddetti (Cannot create an item in a locked collection)."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.notSaved);
        Host host;
        host.config = ZentoAIConfig::make(ZentoAIProvider::openAI);
        host.keyStoreWorks = false;
        host.refusal = each.answer;
        auto card = host.card(each.language, true, false, true);
        zentotest::showAndWait(*card);
        click(&card->ownKeySection().header());
        const auto& parts = card->ownKeyParts();

        typeInto(*parts.keyField, "sk-typed");
        clickAndSettle(*card, parts.saveButton);
        ASSERT_TRUE(parts.feedback->isVisible());
        EXPECT_EQ(parts.feedback->text().toStdString(), each.notSaved);
        EXPECT_EQ(parts.feedback->palette().color(QPalette::WindowText), danger);
        EXPECT_EQ(parts.keyField->text(), "sk-typed") << "kept for another try";

        clickAndSettle(*card, parts.clearButton);
        EXPECT_EQ(host.clears, 1);
        EXPECT_EQ(parts.feedback->text().toStdString(), each.notRemoved);
        EXPECT_EQ(parts.feedback->palette().color(QPalette::WindowText), danger);

        // Once the keyring works the failure gives way to the usual message.
        host.keyStoreWorks = true;
        clickAndSettle(*card, parts.saveButton);
        EXPECT_EQ(parts.feedback->text().toStdString(),
                  zentoText("API key saved.", "API anahtarı kaydedildi.", each.language));
        EXPECT_EQ(parts.feedback->palette().color(QPalette::WindowText), success);
        EXPECT_FALSE(card->uiState().apiKeyFailure().has_value());
    }
}

// A clear the keyring answered with nothing removed (no key was stored, or a
// locked keyring kept it) is never told as a removal.
TEST(ZentoAIUnifiedSettingsCardTests, AClearThatRemovedNothingIsNotToldAsARemoval) {
    const QColor danger = toQColor(ZentoGlassTokens::danger());
    for (const auto& [language, expected] :
         {std::pair{ZentoLanguage::en, std::string("The API key was not removed: the keyring holds no saved API key.")},
          std::pair{ZentoLanguage::tr, std::string("API anahtarı silinmedi: anahtarlıkta kayıtlı bir API anahtarı yok.")}}) {
        Host host;
        host.config = ZentoAIConfig::make(ZentoAIProvider::openAI);
        host.keyStoreWorks = false;
        host.refusal = ZentoAPIKeyStoreAnswer::nothingToRemove();
        auto card = host.card(language, true, false, true);
        zentotest::showAndWait(*card);
        click(&card->ownKeySection().header());
        const auto& parts = card->ownKeyParts();
        clickAndSettle(*card, parts.clearButton);
        EXPECT_EQ(host.clears, 1);
        EXPECT_EQ(parts.feedback->text().toStdString(), expected);
        EXPECT_EQ(parts.feedback->palette().color(QPalette::WindowText), danger);
    }
}

TEST(ZentoAIUnifiedSettingsCardTests, AProviderChoiceClearsAKeyFailure) {
    Host host;
    host.config = ZentoAIConfig::make(ZentoAIProvider::openAI);
    host.keyStoreWorks = false;
    host.refusal = ZentoAPIKeyStoreAnswer::noKeyringService();
    auto card = host.card();
    zentotest::showAndWait(*card);
    click(&card->ownKeySection().header());
    typeInto(*card->ownKeyParts().keyField, "sk-typed");
    clickAndSettle(*card, card->ownKeyParts().saveButton);
    ASSERT_TRUE(card->uiState().apiKeyFailure().has_value());
    click(card->ownKeyParts().providerTiles[1]);
    EXPECT_FALSE(card->uiState().apiKeyFailure().has_value());
    EXPECT_FALSE(card->ownKeyParts().feedback->isVisible());
}

TEST(ZentoAIUnifiedSettingsCardTests, AHostThatAnswersEverySaveAndClearKeepsTheBadgeTrue) {
    Host host;
    auto card = host.card();
    // The host's key store: what was saved last, unless cleared since.
    QObject::connect(card.get(), &ZentoAIUnifiedSettingsCard::apiKeyStoreChanged, card.get(), [&] {
        card->setHasSavedAPIKey(host.keyStoreWorks && host.savedKeys.size() > static_cast<std::size_t>(host.clears));
    });
    zentotest::showAndWait(*card);
    click(&card->ownKeySection().header());
    const auto& parts = card->ownKeyParts();
    click(parts.providerTiles[1]);
    EXPECT_FALSE(parts.savedBadge->isVisible());
    EXPECT_FALSE(parts.clearButton->isVisible());

    typeInto(*parts.keyField, "sk-abc");
    clickAndSettle(*card, parts.saveButton);
    EXPECT_TRUE(parts.savedBadge->isVisible()) << "saved: the badge at once";
    EXPECT_TRUE(parts.clearButton->isVisible());
    EXPECT_EQ(parts.keyField->placeholderText(), "Saved in the desktop keyring — enter a new key to replace…");

    clickAndSettle(*card, parts.clearButton);
    EXPECT_FALSE(parts.savedBadge->isVisible()) << "cleared: the badge goes";
    EXPECT_FALSE(parts.clearButton->isVisible());
    EXPECT_EQ(parts.feedback->text(), "API key removed.");
}

TEST(ZentoAIUnifiedSettingsCardTests, ASavedKeyCanBeClearedOnlyThroughTheHostsCallback) {
    Host host;
    host.config = ZentoAIConfig::make(ZentoAIProvider::openAI);
    auto card = host.card(ZentoLanguage::en, true, false, true);
    zentotest::showAndWait(*card);
    click(&card->ownKeySection().header());
    const auto& parts = card->ownKeyParts();
    EXPECT_TRUE(parts.savedBadge->isVisible());
    EXPECT_EQ(parts.keyField->placeholderText(), "Saved in the desktop keyring — enter a new key to replace…");
    ASSERT_TRUE(parts.clearButton->isVisible());
    clickAndSettle(*card, parts.clearButton);
    EXPECT_EQ(host.clears, 1);
    EXPECT_EQ(parts.feedback->text(), "API key removed.");
    EXPECT_TRUE(parts.savedBadge->isVisible()) << "until the host says the key is gone";
    card->setHasSavedAPIKey(false);
    EXPECT_FALSE(parts.savedBadge->isVisible());

    Host other;
    other.config = ZentoAIConfig::make(ZentoAIProvider::openAI);
    auto withoutClear = other.card(ZentoLanguage::en, false, false, true);
    zentotest::showAndWait(*withoutClear);
    click(&withoutClear->ownKeySection().header());
    EXPECT_TRUE(withoutClear->ownKeyParts().savedBadge->isVisible());
    EXPECT_FALSE(withoutClear->ownKeyParts().clearButton->isVisible());
}

TEST(ZentoAIUnifiedSettingsCardTests, ChoosingAProviderWritesItsDefaultsEvenWhenAlreadyChosen) {
    Host host;
    host.config = {ZentoAIProvider::ollamaLocal, "http://typed-by-hand", "my-model"};
    auto card = host.card();
    card->uiState().setAPIKeyFeedback("API key saved.");
    card->selectProvider(ZentoAIProvider::ollamaLocal);
    EXPECT_EQ(host.config, (ZentoAIConfig{ZentoAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2"}));
    EXPECT_EQ(card->uiState().selectedCategory(), ZentoAIModelFilterCategory::local);
    EXPECT_FALSE(card->uiState().apiKeyFeedback().has_value());

    host.catalog->update([](FakeCatalogStore& store) { store.discovered = {installed("qwen3:8b")}; });
    card->selectProvider(ZentoAIProvider::ollamaLocal);
    EXPECT_EQ(card->uiState().selectedCategory(), ZentoAIModelFilterCategory::installed);
    card->selectProvider(ZentoAIProvider::kelvaneCredits);
    EXPECT_EQ(host.config, ZentoAIConfig::make(ZentoAIProvider::kelvaneCredits));
    EXPECT_EQ(host.config.model, "kelvane-auto");
    EXPECT_EQ(card->uiState().selectedCategory(), ZentoAIModelFilterCategory::kelvane);
}

TEST(ZentoAIUnifiedSettingsCardTests, TheConnectButtonAndTheSignInHintFollowTheirInputs) {
    Host host;
    auto plain = host.card();
    auto connecting = host.card(ZentoLanguage::en, true, true);
    for (auto* card : {plain.get(), connecting.get()}) {
        zentotest::showAndWait(*card);
        click(&card->ownKeySection().header());
    }
    EXPECT_EQ(plain->ownKeyParts().connectButton, nullptr);
    ASSERT_NE(connecting->ownKeyParts().connectButton, nullptr);
    EXPECT_EQ(connecting->ownKeyParts().connectButton->text(), "Connect ZentoQoral");
    click(connecting->ownKeyParts().connectButton);
    EXPECT_EQ(host.connects, 1);

    const auto& parts = plain->ownKeyParts();
    ASSERT_TRUE(parts.signInHint->isVisible());
    EXPECT_EQ(parts.signInSymbol->symbolName(), "info.circle");
    EXPECT_EQ(parts.signInSymbol->colour(), kAccent);
    EXPECT_EQ(parts.signInText->text(), "Sign in to Kelvane above — no separate API key needed.");
    host.credits->update([](auto& values) { values.isSignedIn = true; });
    EXPECT_EQ(parts.signInSymbol->symbolName(), "checkmark.seal.fill");
    EXPECT_EQ(parts.signInSymbol->colour(), toQColor(ZentoGlassTokens::success()));
    EXPECT_EQ(parts.signInText->text(), "Connected automatically with your Kelvane account.");
}

// --- Advanced -------------------------------------------------------------------------------------------------

TEST(ZentoAIUnifiedSettingsCardTests, AdvancedFieldsWriteOneFieldAndTheUpdateButtonFollowsTheSync) {
    Host host;
    auto card = host.card(ZentoLanguage::tr);
    zentotest::showAndWait(*card);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.catalog->refreshes.size() == 1; }));
    click(&card->advancedSection().header());
    const auto& parts = card->advancedParts();
    ASSERT_NE(parts.statusLine, nullptr);
    EXPECT_EQ(parts.statusLine->text(), "2026.12.1 · 5 model · 0 yerel yüklü");
    for (const char* name : {"endpointLabel", "modelLabel"}) {
        auto* label = card->advancedSection().content()->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->width() >= needed; }))
            << label->text().toStdString() << " is cut: " << label->width() << " < " << needed;
    }
    EXPECT_EQ(parts.modelField->placeholderText(), "kelvane-auto");
    EXPECT_EQ(parts.endpointField->text(), "https://gateway.example/v1/ai/chat/completions");

    parts.endpointField->selectAll();
    QTest::keyClick(parts.endpointField, Qt::Key_Backspace);
    EXPECT_EQ(host.config.endpointURL, "");
    EXPECT_EQ(host.config.model, "kelvane-auto");
    typeInto(*parts.modelField, " x ");
    EXPECT_EQ(host.config.model, "kelvane-auto x ") << "written as typed";
    EXPECT_EQ(host.config.endpointURL, "");
    EXPECT_EQ(host.config.provider, ZentoAIProvider::kelvaneCredits);

    host.catalog->update([](FakeCatalogStore& store) { store.syncing = true; });
    EXPECT_FALSE(parts.updateButton->isEnabled());
    EXPECT_TRUE(parts.updateButton->isSpinning());
    host.catalog->update([](FakeCatalogStore& store) { store.syncing = false; });
    EXPECT_TRUE(parts.updateButton->isEnabled());
    EXPECT_EQ(parts.updateButton->symbolName(), "arrow.triangle.2.circlepath");
    click(parts.updateButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.catalog->refreshes.size() == 2; }));
    EXPECT_EQ(host.catalog->refreshes[1], (FakeCatalogStore::Refresh{true, true}));
    QTest::qWait(20);
    EXPECT_EQ(host.catalog->refreshes.size(), 2u);
}

// A keyring that asks the person for a password holds the save for as long as
// they take: the card says it is waiting, takes no second save meanwhile, and
// shows the outcome when the keyring answers from its own thread. A prompt
// the person dismissed is reported as dismissed, not as a refusal.
TEST(ZentoAIUnifiedSettingsCardTests, WhileTheKeyringAsksThePersonTheCardSaysItIsWaiting) {
    Host host;
    host.config = ZentoAIConfig::make(ZentoAIProvider::openAI);
    host.answerLater = true;
    auto card = host.card();
    zentotest::showAndWait(*card);
    click(&card->ownKeySection().header());
    const auto& parts = card->ownKeyParts();

    const auto answerFromTheKeyring = [&](const ZentoAPIKeyStoreAnswer& answer) {
        ASSERT_TRUE(host.pendingReply);
        std::thread([reply = std::exchange(host.pendingReply, {}), answer] { reply(answer); }).join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !card->uiState().apiKeyPending().has_value(); }));
    };

    typeInto(*parts.keyField, "sk-slow");
    click(parts.saveButton);
    EXPECT_EQ(host.savedKeys, std::vector<std::string>{"sk-slow"});
    QTest::qWait(50);
    ASSERT_TRUE(parts.feedback->isVisible());
    EXPECT_EQ(parts.feedback->text(), "Waiting for the keyring… If it asks for a password, answer it in its window.");
    EXPECT_EQ(parts.feedback->palette().color(QPalette::WindowText), toQColor(ZentoGlassTokens::textSecondary()));
    EXPECT_FALSE(parts.saveButton->isEnabled());
    EXPECT_TRUE(parts.keyField->isReadOnly());
    card->saveAPIKey();
    EXPECT_EQ(host.savedKeys.size(), 1u) << "one save at a time";

    answerFromTheKeyring(ZentoAPIKeyStoreAnswer::keyringNotUnlocked());
    EXPECT_EQ(parts.feedback->text().toStdString(),
              "The API key was not saved: the keyring's prompt was dismissed, so the keyring was not unlocked or "
              "created. Try again and answer the prompt when it appears.");
    EXPECT_EQ(parts.keyField->text(), "sk-slow");
    EXPECT_FALSE(parts.keyField->isReadOnly());

    click(parts.saveButton);
    answerFromTheKeyring(ZentoAPIKeyStoreAnswer::done());
    EXPECT_EQ(parts.feedback->text(), "API key saved.");
    EXPECT_EQ(parts.keyField->text(), "");

    // An answer that comes after the card has gone reaches nothing: the
    // answer's delivery, and a job posted after it, run when the posted
    // events are delivered, and the host is asked nothing more.
    typeInto(*parts.keyField, "sk-late");
    click(parts.saveButton);
    card.reset();
    const auto savesBefore = host.savedKeys;
    const int clearsBefore = host.clears;
    const int configWritesBefore = host.configWrites;
    std::thread([reply = std::exchange(host.pendingReply, {})] { reply(ZentoAPIKeyStoreAnswer::done()); }).join();
    bool laterJobRan = false;
    ZentoQtMainThread::post([&] { laterJobRan = true; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_TRUE(laterJobRan) << "the answer, posted before it, has been delivered";
    EXPECT_EQ(host.savedKeys, savesBefore);
    EXPECT_EQ(host.clears, clearsBefore);
    EXPECT_EQ(host.configWrites, configWritesBefore);
    EXPECT_FALSE(host.pendingReply) << "no second save was asked";
}


// The placeholder of a saved key is read whole at the studio window's
// smallest width (a 592-point card): where it needs the room, the buttons go
// under the field; in a wide card they stay beside it.
TEST(ZentoAIUnifiedSettingsCardTests, TheSavedKeyPlaceholderIsShownWholeInANarrowCard) {
    for (const int width : {592, 900}) {
        SCOPED_TRACE(width);
        Host host;
        host.config = ZentoAIConfig::make(ZentoAIProvider::openAI);
        auto card = host.card(ZentoLanguage::tr, true, false, true);
        card->resize(width, 1200);
        zentotest::showAndWait(*card);
        click(&card->ownKeySection().header());
        const auto& parts = card->ownKeyParts();
        ASSERT_TRUE(QTest::qWaitFor([&] { return parts.keyField->isVisible(); }));
        QTest::qWait(50);
        const QLineEdit& field = *parts.keyField;
        EXPECT_LE(field.fontMetrics().horizontalAdvance(field.placeholderText()), field.width() - 8)
            << field.placeholderText().toStdString() << " in a field " << field.width() << " wide";
        const int fieldMiddle = field.mapTo(card.get(), field.rect().center()).y();
        const int saveMiddle = parts.saveButton->mapTo(card.get(), parts.saveButton->rect().center()).y();
        if (width == 592) {
            EXPECT_GT(saveMiddle, fieldMiddle + field.height() / 2) << "the buttons under the field";
        } else {
            EXPECT_NEAR(saveMiddle, fieldMiddle, 4) << "room enough: the buttons beside the field";
        }
    }
}

} // namespace
} // namespace zentokit
