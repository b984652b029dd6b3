/*
 * Covers the model list from catalog to screen. The builder merges three fixed presets, the
 * catalog's models and the models found on this computer into one sorted list of rows. The filter,
 * the selection, the quick pick tiles and the row labels then work on those rows. Choosing a row
 * yields a provider, endpoint and model, and the selection mark finds the way back from a
 * configured model to its row. Names and ids are mostly compared without regard to case, so many
 * inputs here differ in case on purpose. The helpers below build minimal catalog entries, so each
 * test sets just the fields it is about.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentoKit/Cloud/ZentoAIProvider.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsModel.hpp"
#include "ZentoKit/UI/ZentoUnifiedCatalogBuilder.hpp"
#include "ZentoKit/UI/ZentoUnifiedModelRowItem.hpp"

namespace zentokit {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t k16GB = 16 * kGiB;
constexpr std::string_view kGateway = "https://gateway.example";

// Leaves pricing, capabilities and local specs at their defaults; tests that depend on them set
// them afterwards. The deployment decides whether the builder treats the entry as local.
ZentoAIModelSpec spec(std::string id, std::string provider, std::string apiModelId, std::string name,
                      std::string deployment = "cloud", std::int64_t sortOrder = 0) {
    ZentoAIModelSpec model;
    model.id = std::move(id);
    model.providerId = std::move(provider);
    model.apiModelId = std::move(apiModelId);
    model.displayName = std::move(name);
    model.vendor = "Vendor";
    model.family = "family";
    model.deployment = std::move(deployment);
    model.sortOrder = sortOrder;
    return model;
}

ZentoAIModelPricing price(std::optional<double> input, std::optional<double> output) {
    ZentoAIModelPricing pricing;
    pricing.currency = "USD";
    pricing.inputPer1M = input;
    pricing.outputPer1M = output;
    return pricing;
}

// Without a match the model counts as unknown to the discovery, and the builder has to look for a
// catalog entry itself.
ZentoAIDiscoveredLocalModel discovered(std::string provider, std::string apiModelId,
                                       std::optional<ZentoAIModelSpec> match = std::nullopt,
                                       std::optional<std::int64_t> size = std::nullopt) {
    ZentoAIDiscoveredLocalModel model;
    // Has to come before the provider is moved from on the next line.
    model.id = provider + "/" + apiModelId;
    model.providerId = std::move(provider);
    model.apiModelId = apiModelId;
    model.displayName = apiModelId;
    model.sizeBytes = size;
    model.catalogMatch = std::move(match);
    return model;
}

// Fixes the host memory at 16 GiB, so that the memory ratings do not depend on the machine running
// the tests.
std::vector<ZentoUnifiedModelRowItem> build(const ZentoAIModelCatalogDocument& document,
                                            const std::vector<ZentoAIDiscoveredLocalModel>& local = {},
                                            ZentoLanguage language = ZentoLanguage::en) {
    return ZentoUnifiedCatalogBuilder::buildRows(document, local, language, k16GB);
}

// Returns a pointer into rows, which must outlive it, or null when no row has exactly this id.
const ZentoUnifiedModelRowItem* find(const std::vector<ZentoUnifiedModelRowItem>& rows, std::string_view id) {
    for (const auto& row : rows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<std::string> ids(const std::vector<ZentoUnifiedModelRowItem>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.id);
    }
    return out;
}

// --- Builder ---------------------------------------------------------------------------------

TEST(ZentoUnifiedCatalogBuilderTests, AnEmptyCatalogGivesTheThreePresetsWithTheirDefaults) {
    const auto rows = build({});
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"kelvane/kelvane-auto", "kelvane/kelvane-agent-pro",
                                                   "kelvane/kelvane-doc-fast"}));
    struct Expected {
        std::int64_t context;
        bool reasoning;
        bool router;
    };
    // In display order: router, agent, doc. The position in this table also serves as the expected
    // sort priority of 0, 1 and 2.
    const Expected expected[] = {{200000, true, true}, {200000, true, false}, {128000, false, false}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(rows[i].contextWindow, expected[i].context);
        EXPECT_EQ(rows[i].supportsReasoning, expected[i].reasoning);
        EXPECT_EQ(rows[i].isManagedAutoRouter, expected[i].router);
        EXPECT_TRUE(rows[i].supportsVision);
        EXPECT_TRUE(rows[i].supportsTools);
        // Without a catalog entry there is no price to show, so it stays absent and is not
        // reported as zero.
        EXPECT_FALSE(rows[i].pricing.has_value());
        EXPECT_TRUE(rows[i].isKelvaneManaged);
        EXPECT_FALSE(rows[i].isLocal);
        EXPECT_EQ(rows[i].ramFit, ZentoAIRamFit::cloud);
        EXPECT_EQ(rows[i].sortPriority, static_cast<std::int64_t>(i));
        EXPECT_EQ(rows[i].providerId, "kelvane");
    }
    EXPECT_EQ(rows[0].displayName, "Kelvane Auto (Smart Cost Router)");
    EXPECT_EQ(build({}, {}, ZentoLanguage::tr)[0].displayName, "Kelvane Auto (Akıllı Maliyet Yönlendirici)");
}

TEST(ZentoUnifiedCatalogBuilderTests, CatalogEntriesFeedThePresetsButTheRouterNeverShowsAPrice) {
    ZentoAIModelCatalogDocument document;
    auto autoSpec = spec("kelvane/router", "kelvane", "router-v2", "Router");
    // The entry feeds the router preset through this alias alone, since its id and API model id
    // are both different. The capital letters show that the match ignores case.
    autoSpec.aliases = {"Kelvane-Auto"};
    autoSpec.contextWindow = 1000000;
    // Both capabilities are true in the preset's defaults, so false in the row shows that the
    // catalog's values replace them.
    autoSpec.capabilities.vision = false;
    autoSpec.capabilities.toolCalling = false;
    autoSpec.pricing = price(1, 2);
    auto pro = spec("kelvane/kelvane-agent-pro", "kelvane", "kelvane-agent-pro", "Pro in catalog");
    pro.contextWindow = 64000;
    pro.pricing = price(3, 15);
    document.models = {autoSpec, pro};

    const auto rows = build(document);
    const auto* router = find(rows, "kelvane/kelvane-auto");
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->contextWindow, 1000000);
    EXPECT_FALSE(router->supportsVision);
    EXPECT_FALSE(router->supportsTools);
    // The entry has a price of 1 and 2, yet the router row carries none; the agent row below does
    // take over its catalog price.
    EXPECT_FALSE(router->pricing.has_value());
    const auto* agent = find(rows, "kelvane/kelvane-agent-pro");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->contextWindow, 64000);
    EXPECT_EQ(agent->pricing, price(3, 15));
    EXPECT_EQ(agent->displayName, "Kelvane Agent Pro") << "the preset keeps its own title";
    // The catalog's own copy of the agent preset gives no second row; the
    // router entry under another API model id keeps its own.
    EXPECT_EQ(find(rows, "kelvane/kelvane-agent-pro"), agent);
    // Three presets plus the router entry. That entry lends its data to the preset and still gets
    // a row, because the two API model ids differ.
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_NE(find(rows, "kelvane/router"), nullptr);
}

TEST(ZentoUnifiedCatalogBuilderTests, APresetRepeatedUnderAnotherProviderKeepsItsOwnRow) {
    ZentoAIModelCatalogDocument document;
    // A duplicate is recognized by provider and API model id together, not by the entry's id.
    // "KELVANE" equals the preset's provider without regard to case, so the entry is dropped; the
    // openrouter one is a different offer of the same model and stays.
    document.models = {spec("x/kelvane-agent-pro", "KELVANE", "kelvane-agent-pro", "Dup"),
                       spec("openrouter/kelvane-agent-pro", "openrouter", "kelvane-agent-pro", "Elsewhere")};
    const auto rows = build(document);
    EXPECT_EQ(find(rows, "x/kelvane-agent-pro"), nullptr);
    EXPECT_NE(find(rows, "openrouter/kelvane-agent-pro"), nullptr);
    EXPECT_EQ(rows.size(), 4u);
}

TEST(ZentoUnifiedCatalogBuilderTests, InstalledModelsMergeWithTheirCatalogEntries) {
    ZentoAIModelCatalogDocument document;
    auto qwen = spec("ollama/qwen3:8b", "ollama", "qwen3:8b", "Qwen 3 8B", "local", 5);
    qwen.localSpecs = ZentoAILocalModelSpecs{};
    qwen.localSpecs->minRamGb = 8;
    auto tagged = spec("meta/llama-3b", "meta-local", "llama-3.2-3b", "Llama 3B", "local", 7);
    tagged.localSpecs = ZentoAILocalModelSpecs{};
    tagged.localSpecs->ollamaTag = "Llama3.2:3B";
    // Its key matches the installed gemma3 when case is ignored, although the id does not.
    auto repeat = spec("again/gemma", "Ollama", "GEMMA3", "Gemma again", "local");
    document.models = {qwen, tagged, repeat};

    const std::vector<ZentoAIDiscoveredLocalModel> local = {
        discovered("ollama", "qwen3:8b", qwen, 5'000'000'000),  // 0: matched by the discovery
        discovered("ollama", "Mistral"),                       // 1
        discovered("OLLAMA", "mistral"),                       // 2: the same key again
        discovered("ollama", "llama3.2:3b", std::nullopt, 2'000'000'000), // 3: found through the catalog's tag
        discovered("ollama", "gemma3"),                        // 4
    };
    const auto rows = build(document, local);

    const auto* matched = find(rows, "ollama/qwen3:8b");
    ASSERT_NE(matched, nullptr);
    EXPECT_TRUE(matched->isInstalledLocally);
    // An installed model with a catalog entry gets 20 plus its sort order: 20 + 5 = 25 here and 20
    // + 7 = 27 for the tagged one below. Both come after the presets and the uncatalogued
    // installed models, and before models that are not installed.
    EXPECT_EQ(matched->sortPriority, 25);
    EXPECT_EQ(matched->localSizeBytes, 5'000'000'000);
    EXPECT_TRUE(matched->isLocal);
    // The host has 16 GB against a minimum of 8, which leaves enough room above the minimum.
    EXPECT_EQ(matched->ramFit, ZentoAIRamFit::comfortable);

    const auto* mistral = find(rows, "ollama/Mistral");
    ASSERT_NE(mistral, nullptr);
    EXPECT_EQ(mistral->sortPriority, 11) << "10 + its position among all reported models";
    EXPECT_EQ(mistral->vendor, "Ollama");
    EXPECT_EQ(mistral->ollamaTag, "Mistral");
    EXPECT_EQ(mistral->summaryText, "Installed locally on this computer (ollama). 100% offline.");
    EXPECT_EQ(mistral->tags, (std::vector<std::string>{"local", "installed", "ollama"}));
    // The second report of the same key is dropped and the first spelling is kept. It still takes
    // up a position in the numbering.
    EXPECT_EQ(find(rows, "OLLAMA/mistral"), nullptr);

    // The discovery gave no match and the API model ids differ, so the catalog's ollama tag is the
    // only link. It is compared without regard to case, and the row keeps the catalog's id.
    const auto* byTag = find(rows, "meta/llama-3b");
    ASSERT_NE(byTag, nullptr);
    EXPECT_TRUE(byTag->isInstalledLocally);
    EXPECT_EQ(byTag->localSizeBytes, 2'000'000'000);
    EXPECT_EQ(byTag->sortPriority, 27);

    EXPECT_EQ(find(rows, "again/gemma"), nullptr) << "repeats the key of an uncatalogued installed model";
    EXPECT_EQ(find(rows, "ollama/gemma3")->vendor, "Ollama");
    // The model occurs both in the catalog and in the discovery, and must still give a single row.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "ollama/qwen3:8b"; }), 1);
}

TEST(ZentoUnifiedCatalogBuilderTests, EqualPrioritiesSortByNameIgnoringCaseAndKeepTies) {
    ZentoAIModelCatalogDocument document;
    // Cloud entries start at 100 and local ones at 200. That puts "a" last in spite of its name,
    // since priority is compared before the name.
    document.models = {spec("p/1", "p", "1", "C"), spec("p/2", "p", "2", "b"), spec("p/3", "p", "3", "X"),
                       spec("p/4", "p", "4", "x"), spec("p/5", "p", "5", "a", "local")};
    const auto rows = build(document);
    // "X" and "x" are equal when case is ignored, so p/3 stays before p/4 as in the document. An
    // unstable sort could swap them.
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"kelvane/kelvane-auto", "kelvane/kelvane-agent-pro",
                                                   "kelvane/kelvane-doc-fast", "p/2", "p/1", "p/3", "p/4", "p/5"}));
}

// A comparison by bytes would put the accented capitals after "Zeta", because their UTF-8 bytes
// lie above all ASCII letters. Here É sorts with E and Ö with O; "Ember" precedes "Émeraude"
// because b comes before e in the third letter.
TEST(ZentoUnifiedCatalogBuilderTests, AccentedNamesSortWithTheirLettersNotAfterZ) {
    ZentoAIModelCatalogDocument document;
    document.models = {spec("p/1", "p", "1", "Zeta"), spec("p/2", "p", "2", "Ölçek"),
                       spec("p/3", "p", "3", "Émeraude"), spec("p/4", "p", "4", "alpha"),
                       spec("p/5", "p", "5", "Ember")};
    const auto rows = build(document);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"kelvane/kelvane-auto", "kelvane/kelvane-agent-pro",
                                                   "kelvane/kelvane-doc-fast", "p/4", "p/5", "p/3", "p/2", "p/1"}));
}

TEST(ZentoUnifiedCatalogBuilderTests, LocalModelsAreRatedAgainstTheHostMemory) {
    struct Case {
        std::optional<double> minimum;
        std::optional<double> recommended;
        std::uint64_t host;
        ZentoAIRamFit fit;
    };
    // Below the minimum a model exceeds the host, as with 24 against 16. Between the minimum and
    // the comfortable amount it is tight. A stated recommendation sets the comfortable amount, so
    // 8 and 32 on a 16 GB host is tight although the minimum is met twice over.
    const Case cases[] = {
        {8, std::nullopt, k16GB, ZentoAIRamFit::comfortable}, // 16 >= 12
        {12, std::nullopt, k16GB, ZentoAIRamFit::tight},
        {std::nullopt, std::nullopt, 8 * kGiB, ZentoAIRamFit::tight}, // minimum 8, good 12
        {8, 32, k16GB, ZentoAIRamFit::tight},
        {24, std::nullopt, k16GB, ZentoAIRamFit::exceeds},
    };
    for (const Case& c : cases) {
        ZentoAIModelCatalogDocument document;
        // The deployment is spelled "Local" with a capital and must still count as local.
        auto model = spec("m/local", "m", "local", "Local", "Local");
        model.localSpecs = ZentoAILocalModelSpecs{};
        model.localSpecs->minRamGb = c.minimum;
        model.localSpecs->recommendedRamGb = c.recommended;
        document.models = {model};
        const auto rows = ZentoUnifiedCatalogBuilder::buildRows(document, {}, ZentoLanguage::en, c.host);
        EXPECT_EQ(find(rows, "m/local")->ramFit, c.fit) << c.minimum.value_or(-1);
        // The priority of a local model that is not installed stays at 200 however well it fits,
        // so even one that exceeds the memory keeps its place.
        EXPECT_EQ(find(rows, "m/local")->sortPriority, 200);
    }
}

// Cloud entries add 100 to their sort order, and signed overflow is undefined in C++. The largest
// value therefore stays at the limit, while the smallest can take the addition without trouble.
TEST(ZentoUnifiedCatalogBuilderTests, ASortOrderAtTheIntegerLimitSaturates) {
    ZentoAIModelCatalogDocument document;
    document.models = {spec("p/high", "p", "high", "High", "cloud", std::numeric_limits<std::int64_t>::max()),
                       spec("p/low", "p", "low", "Low", "cloud", std::numeric_limits<std::int64_t>::min())};
    const auto rows = build(document);
    EXPECT_EQ(find(rows, "p/high")->sortPriority, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(find(rows, "p/low")->sortPriority, 100 + std::numeric_limits<std::int64_t>::min());
    // A very low sort order can move a catalog model ahead of the presets, whose priorities begin
    // at 0.
    EXPECT_EQ(rows.front().id, "p/low");
    EXPECT_EQ(rows.back().id, "p/high");
}

// --- Filter ------------------------------------------------------------------------------------

TEST(ZentoUnifiedModelRowItemTests, MatchesSearchesTheTextsButNeverTheId) {
    ZentoAIModelCatalogDocument document;
    auto cloud = spec("openai/gpt-5-mini", "openai", "gpt-5-mini", "GPT-5 mini");
    cloud.tags = {"fast"};
    cloud.summary.en = "Quick answers";
    document.models = {cloud};
    const auto rows = build(document, {discovered("ollama", "llama3.2")});
    const auto& router = *find(rows, "kelvane/kelvane-auto");
    const auto& gpt = *find(rows, "openai/gpt-5-mini");
    const auto& installed = *find(rows, "ollama/llama3.2");

    using C = ZentoAIModelFilterCategory;
    struct Case {
        const ZentoUnifiedModelRowItem* row;
        C category;
        std::string query;
        bool matches;
    };
    // The category is tested together with the query, and both must agree. A query is trimmed,
    // newlines and tabs included, and compared without regard to case; what is blank after
    // trimming matches every row of its category.
    const Case cases[] = {
        {&router, C::all, "kelvane/kelvane-auto", false}, // the id is not searched
        {&router, C::all, "kelvane-auto", true},          // the API model id is
        {&router, C::all, " \n\t ", true},
        {&gpt, C::local, " \n", false},                   // outside the category whatever the query
        {&gpt, C::all, "  FAS\n", true},                  // a tag
        {&gpt, C::all, "QUICK", true},                    // the summary
        {&gpt, C::all, "family", true},                   // the family joins the tags
        {&gpt, C::cloud, "", true},
        {&router, C::cloud, "", true},
        {&installed, C::cloud, "", false},
        {&installed, C::local, "", true},
        {&installed, C::installed, "OLLAMA", true},       // the provider id
        {&gpt, C::installed, "", false},
        {&router, C::kelvane, "", true},
        {&router, C::reasoning, "", true},
        {&gpt, C::vision, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.row->matches(c.category, c.query), c.matches)
            << c.row->id << " in " << rawValue(c.category) << " for \"" << c.query << "\"";
    }
}

TEST(ZentoUnifiedModelRowItemTests, CategoriesReadTheirRawValuesExactlyAndTheBrandChipNeverTranslates) {
    EXPECT_EQ(aiModelFilterCategoryFromRawValue("cloud"), ZentoAIModelFilterCategory::cloud);
    // Raw values are read exactly, capitals included, unlike the model and provider names
    // elsewhere in these tests.
    EXPECT_EQ(aiModelFilterCategoryFromRawValue("Cloud"), std::nullopt);
    EXPECT_EQ(aiModelFilterCategoryFromRawValue(""), std::nullopt);
    // Going through the whole list makes a category with no way back from its raw value fail here.
    for (ZentoAIModelFilterCategory category : allAIModelFilterCategories) {
        EXPECT_EQ(aiModelFilterCategoryFromRawValue(rawValue(category)), category);
    }
    for (ZentoLanguage language : ZentoLanguage::allCases()) {
        EXPECT_EQ(title(ZentoAIModelFilterCategory::kelvane, language), "Kelvane") << language.rawValue();
    }
    EXPECT_EQ(title(ZentoAIModelFilterCategory::reasoning, ZentoLanguage::tr), "Akıl Yürütme");
    EXPECT_EQ(title(ZentoAIModelFilterCategory::all, ZentoLanguage::en), "All");
}

// --- Selection -----------------------------------------------------------------------------------

TEST(ZentoAIModelSelectionTests, AChosenRowWritesTheWholeConfiguration) {
    ZentoAIModelCatalogDocument document;
    ZentoAIProviderSpec compatible;
    compatible.id = "openrouter";
    compatible.apiFormat = "openai-compatible";
    // Ends in a slash while the chat path starts with one; the joined endpoint must contain just
    // one between them.
    compatible.defaultBaseUrl = "https://router.example/api/v1/";
    compatible.chatPath = "/chat/completions";
    ZentoAIProviderSpec anthropic;
    anthropic.id = "anthropic";
    anthropic.apiFormat = "anthropic";
    anthropic.defaultBaseUrl = "https://anthropic.example";
    anthropic.chatPath = "/v1/messages";
    document.providers = {compatible, anthropic};
    document.models = {spec("openai/gpt-5-mini", "openai", "gpt-5-mini", "GPT-5 mini"),
                       spec("openrouter/qwen", "openrouter", "qwen/qwen3", "Qwen via router"),
                       spec("anthropic/claude", "anthropic", "claude-x", "Claude")};
    const auto rows = build(document, {discovered("ollama", "llama3.2"), discovered("lmstudio", "phi-4")});

    // A copy, so that the same row can be tried both with and without an entry for its provider.
    ZentoAIModelCatalogDocument withLMStudio = document;
    ZentoAIProviderSpec lmstudio;
    lmstudio.id = "LMStudio";
    // Two trailing slashes have to go as well. The port differs from the built-in default of 1234,
    // which shows where the endpoint was taken from.
    lmstudio.defaultBaseUrl = "http://127.0.0.1:5000/v1//";
    lmstudio.chatPath = "/chat/completions";
    withLMStudio.providers.push_back(lmstudio);

    const std::string gateway = std::string(kGateway) + "/v1/ai/chat/completions";
    const std::string openAI = defaultEndpoint(ZentoAIProvider::openAI);
    using P = ZentoAIProvider;
    struct Case {
        std::string rowId;
        P current;
        const ZentoAIModelCatalogDocument* document;
        ZentoAIConfig expected;
    };
    // An openai row keeps the credits route if that is the current one and then needs its full id;
    // with openAI as the current provider it uses the bare API id. Openrouter's compatible format
    // switches the configuration to openAI with the router's own address. The anthropic format is
    // not compatible, so its address is not used: the openAI endpoint stays and only the model
    // becomes claude-x.
    const Case cases[] = {
        {"kelvane/kelvane-agent-pro", P::ollamaLocal, &document, {P::kelvaneCredits, gateway, "kelvane-agent-pro"}},
        {"ollama/llama3.2", P::kelvaneCredits, &document, {P::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2"}},
        {"lmstudio/phi-4", P::kelvaneCredits, &document, {P::openAI, "http://127.0.0.1:1234/v1/chat/completions", "phi-4"}},
        {"lmstudio/phi-4", P::openAI, &withLMStudio, {P::openAI, "http://127.0.0.1:5000/v1/chat/completions", "phi-4"}},
        {"openai/gpt-5-mini", P::kelvaneCredits, &document, {P::kelvaneCredits, gateway, "openai/gpt-5-mini"}},
        {"openai/gpt-5-mini", P::openAI, &document, {P::openAI, openAI, "gpt-5-mini"}},
        {"openrouter/qwen", P::ollamaLocal, &document, {P::openAI, "https://router.example/api/v1/chat/completions", "qwen/qwen3"}},
        {"anthropic/claude", P::openAI, &document, {P::openAI, openAI, "claude-x"}},
    };
    for (const Case& c : cases) {
        const auto* row = find(rows, c.rowId);
        ASSERT_NE(row, nullptr) << c.rowId;
        // The old endpoint and model are recognizable leftovers; no expected result contains them,
        // so a field that was not rewritten would show.
        const ZentoAIConfig current{c.current, "http://old", "old-model"};
        const ZentoAIConfig written = ZentoAIModelSelection::applyModelSelection(*row, current, *c.document, kGateway);
        EXPECT_EQ(written, c.expected) << c.rowId << " from " << rawValue(c.current) << ": " << written.endpointURL
                                       << " " << written.model;
    }
}

TEST(ZentoAIModelSelectionTests, TheSelectionMarkAndActiveLabelFollowTheConfiguredModel) {
    ZentoAIModelCatalogDocument document;
    auto qwen = spec("ollama/qwen", "ollama", "qwen-api", "Qwen", "local");
    qwen.localSpecs = ZentoAILocalModelSpecs{};
    qwen.localSpecs->ollamaTag = "qwen3:8b";
    document.models = {qwen};
    const auto rows = build(document);
    const auto& doc = *find(rows, "kelvane/kelvane-doc-fast");
    const auto& local = *find(rows, "ollama/qwen");

    auto config = [](std::string model) { return ZentoAIConfig{ZentoAIProvider::openAI, "", std::move(model)}; };
    // The configured text may differ in case and in surrounding blanks. It is compared with the
    // API model id here, with the row id next and with the ollama tag after that.
    EXPECT_TRUE(ZentoAIModelSelection::isRowSelected(doc, config("  KELVANE-Doc-Fast \n")));
    EXPECT_TRUE(ZentoAIModelSelection::isRowSelected(doc, config("kelvane/kelvane-doc-fast")));
    EXPECT_TRUE(ZentoAIModelSelection::isRowSelected(local, config("QWEN3:8B")));
    // A tag has to match in full; "qwen3" could stand for several sizes of a model.
    EXPECT_FALSE(ZentoAIModelSelection::isRowSelected(local, config("qwen3")));

    EXPECT_EQ(ZentoAIModelSelection::activeLabel(rows, config(" Kelvane-doc-fast ")), "Kelvane Doc Fast");
    // A model that no row knows is shown just as it was typed, blanks included, since there is no
    // display name to replace it.
    EXPECT_EQ(ZentoAIModelSelection::activeLabel(rows, config(" my-own ")), " my-own ");
    // An empty model counts as the automatic choice and gets the short name, not the longer title
    // of the router row.
    EXPECT_EQ(ZentoAIModelSelection::activeLabel(rows, config("")), "Kelvane Auto");
    EXPECT_EQ(ZentoQuickPicksModel::of(rows, config("kelvane-doc-fast"), ZentoLanguage::tr).activeBadge,
              "Aktif: Kelvane Doc Fast");
}

// Packs title, chosen row and badge into one string, so a failed comparison shows the whole tile.
std::vector<std::string> tileTitles(const ZentoQuickPicksModel& model) {
    std::vector<std::string> titles;
    for (const auto& tile : model.tiles) {
        titles.push_back(tile.title + " = " + tile.row.id + " [" + tile.badge + "]");
    }
    return titles;
}

TEST(ZentoAIModelSelectionTests, QuickPickTilesTakeTheFirstRowOfTheirPreferences) {
    // An empty model name leaves the tiles with their ordinary badges, so the lists below show the
    // choice of rows and nothing else.
    const ZentoAIConfig none{ZentoAIProvider::kelvaneCredits, "", ""};
    // A tile without a suitable row is left out, not shown empty. The presets alone fill just the
    // first one.
    EXPECT_EQ(tileTitles(ZentoQuickPicksModel::of(build({}), none, ZentoLanguage::en)),
              (std::vector<std::string>{"Auto = kelvane/kelvane-auto [Recommended]"}));

    ZentoAIModelCatalogDocument document;
    document.models = {spec("google/gemini-2.5-flash", "google", "gemini-2.5-flash", "Gemini Flash"),
                       spec("openai/gpt-5", "openai", "gpt-5", "GPT-5"),
                       spec("ollama/qwen3:8b", "ollama", "qwen3:8b", "Qwen 3", "local")};
    // The local tile accepts a catalog model that is not installed, and its badge then says
    // "Offline" and makes no claim that the model is ready.
    EXPECT_EQ(tileTitles(ZentoQuickPicksModel::of(build(document), none, ZentoLanguage::en)),
              (std::vector<std::string>{"Auto = kelvane/kelvane-auto [Recommended]",
                                        "Fast & Economical = google/gemini-2.5-flash [Everyday]",
                                        "Most Capable = openai/gpt-5 [Detailed]",
                                        "Free (Local) = ollama/qwen3:8b [Offline]"}));

    // With phi4 installed, the local tile prefers it to the catalog's qwen3 and changes its badge
    // to say that it is ready.
    const auto withInstalled = build(document, {discovered("ollama", "phi4")});
    // Configured in capitals, to show that the tiles recognize the selected row by the same loose
    // comparison as the selection mark.
    const ZentoAIConfig gpt5{ZentoAIProvider::openAI, "", "GPT-5"};
    const auto model = ZentoQuickPicksModel::of(withInstalled, gpt5, ZentoLanguage::en);
    EXPECT_EQ(tileTitles(model), (std::vector<std::string>{"Auto = kelvane/kelvane-auto [Recommended]",
                                                           "Fast & Economical = google/gemini-2.5-flash [Everyday]",
                                                           "Most Capable = openai/gpt-5 [✓ Selected]",
                                                           "Free (Local) = ollama/phi4 [Ready on this computer]"}));
    // Selection replaces both the text and the tint of the badge, while the other tiles keep their
    // own.
    EXPECT_EQ(model.tiles[2].badgeTint, ZentoAITint::success);
    EXPECT_EQ(model.tiles[1].badgeTint, ZentoAITint::accentCyan);
    EXPECT_EQ(model.tiles[3].description, "Runs right on this computer with zero credits.");
}

// --- Row labels ------------------------------------------------------------------------------------

TEST(ZentoModelRowModelTests, TheCostLabelGradesTheInputPrice) {
    struct Case {
        std::optional<ZentoAIModelPricing> pricing;
        bool local;
        bool router;
        std::string label;
    };
    const double nan = std::nan("");
    // The upper limits of 0.35, 1.25 and 4 belong to the cheaper grade. NaN fails each of those
    // comparisons and so ends at "Premium". "Free" needs both prices to be zero or missing: with a
    // missing input and an output of 2 the input counts as 0, which gives "Very Economical". A
    // local row is free even if it carries a price of 10.
    const Case cases[] = {
        {price(0.35, 1), false, false, "Very Economical"},
        {price(0.36, 1), false, false, "Economical"},
        {price(1.25, 1), false, false, "Economical"},
        {price(4, 1), false, false, "Standard"},
        {price(4.01, 1), false, false, "Premium"},
        {price(nan, 1), false, false, "Premium"},
        {price(0, 0), false, false, "Free"},
        {price(std::nullopt, std::nullopt), false, false, "Free"},
        {price(std::nullopt, 2), false, false, "Very Economical"},
        {price(0, 2), false, false, "Very Economical"},
        {price(10, 20), true, false, "Free · Local"},
        {std::nullopt, false, true, "Smart · Economical"},
        {std::nullopt, false, false, "Credits / API"},
    };
    for (const Case& c : cases) {
        ZentoUnifiedModelRowItem row;
        row.pricing = c.pricing;
        row.isLocal = c.local;
        row.isManagedAutoRouter = c.router;
        // The message prints -1 for a row without an input price, so such cases can be told apart
        // from a price of 0.
        EXPECT_EQ(zentoAICostLabel(row, ZentoLanguage::en), c.label)
            << (c.pricing && c.pricing->inputPer1M ? *c.pricing->inputPer1M : -1);
    }
    ZentoUnifiedModelRowItem premium;
    premium.pricing = price(9, 1);
    EXPECT_EQ(zentoAICostLabel(premium, ZentoLanguage::tr), "Üst Düzey");
}

TEST(ZentoModelRowModelTests, ChipsShowMemoryOrSizeAndOneCapability) {
    // Every row made here is local and has a tight memory fit. The first chip is therefore the
    // same each time, and a memory chip, where there is one, takes the warning tint.
    auto chips = [](std::optional<double> minimum, std::optional<std::int64_t> size, bool vision, bool reasoning) {
        ZentoUnifiedModelRowItem row;
        row.isLocal = true;
        row.minRamGb = minimum;
        row.localSizeBytes = size;
        row.ramFit = ZentoAIRamFit::tight;
        row.supportsVision = vision;
        row.supportsReasoning = reasoning;
        return ZentoModelRowModel::of(row, false, ZentoLanguage::en).chips;
    };
    using Tint = ZentoAITint;
    // A usable minimum takes the place of the size, so the size of 1 byte does not appear; 2.5 is
    // rounded to 3. Vision and reasoning share one chip with the accent tint instead of giving
    // two.
    EXPECT_EQ(chips(2.5, 1, true, true),
              (std::vector<ZentoAIChipModel>{{"Free · Local", Tint::success}, {"3+ GB RAM", Tint::warning},
                                             {"Vision & Deep Thinking", Tint::accent}}));
    // Any minimum above 0 gives a memory chip, even if it rounds to 0 as 0.3 does.
    EXPECT_EQ(chips(0.3, std::nullopt, false, false)[1].text, "0+ GB RAM");
    // A minimum of 0 counts as unknown, so the size is shown instead: 1536 MiB / 1024 = 1.5 GB.
    // Vision alone gets the quieter tint.
    EXPECT_EQ(chips(0, 1536 * 1024 * 1024ll, true, false),
              (std::vector<ZentoAIChipModel>{{"Free · Local", Tint::success}, {"1.5 GB", Tint::success}, {"Vision", Tint::textSecondary}}));
    EXPECT_EQ(
        chips(-1, std::nullopt, false, true),
        (std::vector<ZentoAIChipModel>{{"Free · Local", Tint::success}, {"Deep Thinking", Tint::accent}}));
    EXPECT_EQ(zentoAIMemoryChipText(7.5), "8+ GB RAM");
    // Converting a double beyond the integer range is undefined in C++, so huge and infinite
    // values have to be limited to the largest 64-bit integer before they are printed.
    EXPECT_EQ(zentoAIMemoryChipText(1e300), "9223372036854775807+ GB RAM");
    EXPECT_EQ(zentoAIMemoryChipText(std::numeric_limits<double>::infinity()), "9223372036854775807+ GB RAM");
}

TEST(ZentoAIUnifiedSettingsTextTests, OnLinuxInstalledModelsNameThisComputerInBothLanguages) {
    ZentoAIDiscoveredLocalModel local;
    local.id = "ollama/phi4";
    local.providerId = "ollama";
    local.apiModelId = "phi4";
    local.displayName = "phi4";
    struct Case {
        ZentoLanguage language;
        const char* summary;
        const char* chip;
    };
    // The provider id in brackets stays as it is in both languages; the sentence around it is
    // translated.
    for (const Case& c : {Case{ZentoLanguage::en, "Installed locally on this computer (ollama). 100% offline.",
                               "Ready on this computer"},
                          Case{ZentoLanguage::tr, "Bu bilgisayarda yerel olarak kurulu (ollama). %100 çevrimdışı.",
                               "Bilgisayarda hazır"}}) {
        const auto rows = build({}, {local}, c.language);
        const ZentoUnifiedModelRowItem* row = find(rows, "ollama/phi4");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->summaryText, c.summary);
        // The language is passed again here because the ready chip is worded when the row model is
        // made, whereas the summary was already fixed by the builder.
        EXPECT_EQ(ZentoModelRowModel::of(*row, false, c.language).readyChip, c.chip);
    }
}

TEST(ZentoAIUnifiedSettingsTextTests, SectionTextsCountEveryRow) {
    // An empty version leaves the line starting with its separator. The noun follows the count: 12
    // gives "models", while 1 in the next line gives "model".
    EXPECT_EQ(zentoAICatalogStatusLine("", 12, 0, ZentoLanguage::en), " · 12 models · 0 local installed");
    EXPECT_EQ(zentoAICatalogStatusLine("2026.12", 1, 3, ZentoLanguage::tr), "2026.12 · 1 model · 3 yerel yüklü");
    EXPECT_EQ(zentoAIAllModelsTitle(37, ZentoLanguage::en), "Browse & search all models (37 models)");
    // The same provider leads to two categories: the flag decides between all local models and the
    // installed ones.
    EXPECT_EQ(ZentoAIModelSelection::categoryAfterChoosing(ZentoAIProvider::ollamaLocal, false),
              ZentoAIModelFilterCategory::local);
    EXPECT_EQ(ZentoAIModelSelection::categoryAfterChoosing(ZentoAIProvider::ollamaLocal, true),
              ZentoAIModelFilterCategory::installed);
}

} // namespace
} // namespace zentokit
