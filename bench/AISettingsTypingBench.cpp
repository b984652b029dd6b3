// Typing into the AI settings card's model search with 1,000 catalog models:
// one keystroke is the key event into the search field, the card's redraw
// and the event loop's pass that lays out and deletes what the redraw left.
// The target is under 16 ms per keystroke (one frame). Runs offscreen.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "ZentoKit/UI/ZentoAISettingsViewParts.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsCard.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsUIState.hpp"
#include "ZentoKitUI/Support/FakeCatalogStore.hpp"
#include "ZentoKitUI/Support/FakeCreditsStore.hpp"

namespace {

using namespace zentokit;

ZentoAIModelSpec generatedModel(int index) {
    ZentoAIModelSpec model;
    model.providerId = index % 4 == 0 ? "anthropic" : "openai";
    model.apiModelId = "model-" + std::to_string(index);
    model.id = model.providerId + "/" + model.apiModelId;
    model.displayName = "Model " + std::to_string(index);
    model.vendor = "Vendor " + std::to_string(index % 40);
    model.family = "family-" + std::to_string(index % 30);
    model.deployment = index % 5 == 0 ? "local" : "cloud";
    model.capabilities.vision = index % 2 == 0;
    model.capabilities.reasoning = index % 3 == 0;
    model.summary.en = "A generated model for measuring the search of a large catalog.";
    model.sortOrder = index;
    return model;
}

struct CardFixture {
    ZentoAIConfig config{ZentoAIProvider::kelvaneCredits, "https://gateway.example/v1/ai/chat/completions",
                         "kelvane-auto"};
    std::shared_ptr<zentotest::FakeCreditsStore> credits = std::make_shared<zentotest::FakeCreditsStore>();
    std::shared_ptr<zentotest::FakeCatalogStore> catalog = std::make_shared<zentotest::FakeCatalogStore>();
    std::unique_ptr<ZentoAIUnifiedSettingsCard> card;

    explicit CardFixture(int models) {
        catalog->catalog.catalogVersion = "bench";
        for (int i = 0; i < models; ++i) {
            catalog->catalog.models.push_back(generatedModel(i));
        }
        card = std::make_unique<ZentoAIUnifiedSettingsCard>(
            ZentoAIConfigBinding{[this] { return config; }, [this](const ZentoAIConfig& value) { config = value; }},
            false,
            [](const std::string&, const ZentoAIUnifiedSettingsCard::APIKeyStoreReply& reply) {
                reply(ZentoAPIKeyStoreAnswer::done());
            },
            [](const ZentoAIUnifiedSettingsCard::APIKeyStoreReply& reply) { reply(ZentoAPIKeyStoreAnswer::done()); },
            nullptr, QColor(169, 139, 255),
            ZentoLanguage::en, credits, catalog);
        card->resize(620, 1200);
        card->uiState().setShowAllModels(true);
        card->show();
        QApplication::processEvents();
    }
};

// Types "model 1" and erases it again, one key per iteration: every query
// from the empty one (all 1,003 rows) down to a handful of matches.
void BM_TypingIntoModelSearch(benchmark::State& state) {
    CardFixture fixture(static_cast<int>(state.range(0)));
    QLineEdit& field = fixture.card->allModelsParts().searchBar->field();
    field.setFocus();
    const QString word = QStringLiteral("model 1");
    int step = 0;
    for (auto _ : state) {
        const int phase = step % (2 * word.size());
        if (phase < word.size()) {
            QTest::keyClick(&field, word.at(phase).toLatin1());
        } else {
            QTest::keyClick(&field, Qt::Key_Backspace);
        }
        QApplication::processEvents();
        ++step;
    }
    state.SetLabel(std::to_string(fixture.card->allModelsParts().rows.size()) + " rows built at the end");
}
BENCHMARK(BM_TypingIntoModelSearch)->Arg(30)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// A change of the credits store (a balance refresh) while the list is open.
void BM_StoreChangeWithListOpen(benchmark::State& state) {
    CardFixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        fixture.credits->update([](ZentoCreditsSnapshot&) {});
        QApplication::processEvents();
    }
}
BENCHMARK(BM_StoreChangeWithListOpen)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
