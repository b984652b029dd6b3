/*
 * Pins down how a decoded catalog answers questions: finding a provider or model, filtering
 * models, judging whether a model fits the host's memory, and resolving texts, prices and raw
 * values. Most tests adjust the JSON fixtures, dump them and decode the text, so lookups run on
 * what the decoder produced. Tables of cases record where matching ignores letter case, where it
 * trims spaces and where it does neither, as these rules differ between lookups.
 */
#include "AICatalogFixtures.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentokit;
using nlohmann::json;
using zentotest::minimalDocument;
using zentotest::minimalModel;
using zentotest::minimalProvider;

namespace {

// Sets the three members that a model lookup can match, each independently of the others.
json modelWith(const std::string& id, const std::string& apiModelId, std::vector<std::string> aliases) {
    json m = minimalModel(id);
    m["apiModelId"] = apiModelId;
    m["aliases"] = aliases;
    return m;
}

} // namespace

TEST(ZentoAICatalogLookups, ProviderById) {
    auto document = ZentoAIModelCatalogDocument::decode(
        minimalDocument(json::array(), {minimalProvider("openai"), minimalProvider(""), minimalProvider("çağ")}).dump());
    struct Case { const char* argument; std::optional<std::string> found; };
    // Provider lookup ignores case, beyond ASCII too, but does not trim: " openai" finds nothing.
    // An empty argument matches the entry with the empty id, unlike the model lookup below.
    const Case cases[] = {
        {"OPENAI", "openai"}, {"openai", "openai"}, {" openai", std::nullopt}, {"", ""},
        {"ÇAĞ", "çağ"}, {"open", std::nullopt},
    };
    // Reducing the result to an optional id lets one comparison cover both a miss and the wrong
    // entry.
    for (const auto& c : cases) {
        auto found = document.provider(c.argument);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.found) << c.argument;
    }
}

TEST(ZentoAICatalogLookups, ModelByIdOrAlias) {
    auto document = ZentoAIModelCatalogDocument::decode(
        minimalDocument({
                            modelWith("first", "api-first", {"Shared-Name"}),
                            modelWith("shared-name", "api-second", {}),
                            modelWith("trailing ", "api-trailing", {"Trail-Alias"}),
                            modelWith("", "api-empty", {}),
                            modelWith("ollama/Qwen3:8B", "qwen3:8b", {}),
                        })
            .dump());
    struct Case { const char* argument; std::optional<std::string> found; };
    // An argument may match the id, the apiModelId or an alias, and the earliest entry that
    // matches in any of these ways wins. "trailing " is trimmed to "trailing" and so misses the id
    // that ends in a space, while "api-trailing" reaches the same entry.
    const Case cases[] = {
        {"  FIRST \n", "first"},
        {"API-FIRST", "first"},
        {"shared-name", "first"}, // an earlier alias wins over a later id
        {"trailing", std::nullopt},
        {"trailing ", std::nullopt}, // the key is trimmed, the catalog value is not
        {"api-trailing", "trailing "},
        {"trail-alias", "trailing "},
        {"   ", std::nullopt}, // never the entry with the empty id
        {"", std::nullopt},
        {"ollama/qwen3:8b", "ollama/Qwen3:8B"},
        {"nothing", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = document.model(c.argument);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.found) << "'" << c.argument << "'";
    }
}

TEST(ZentoAICatalogLookups, FilterKeepsCatalogOrder) {
    json a = minimalModel("a");
    a["capabilities"]["vision"] = true;
    a["recommendedFor"] = {"Coding"};
    json b = minimalModel("b");
    b["providerId"] = "Ollama";
    b["deployment"] = "local";
    b["capabilities"]["toolCalling"] = true;
    b["recommendedFor"] = {"coding"};
    json c = minimalModel("c");
    c["capabilities"]["vision"] = true;
    c["capabilities"]["toolCalling"] = true;
    auto document = ZentoAIModelCatalogDocument::decode(minimalDocument({a, b, c}).dump());

    auto ids = [](const std::vector<ZentoAIModelSpec>& models) {
        std::vector<std::string> out;
        for (const auto& m : models) out.push_back(m.id);
        return out;
    };
    using Ids = std::vector<std::string>;
    // The arguments are provider, deployment, recommended use, tool calling required and vision
    // required. False sets no condition; it does not ask for models that lack the capability.
    EXPECT_EQ(ids(document.filteredModels(std::nullopt, std::nullopt, std::nullopt, false, false)), (Ids{"a", "b", "c"}));
    // Empty strings filter nothing, just like absent values.
    EXPECT_EQ(ids(document.filteredModels("", "", "", false, false)), (Ids{"a", "b", "c"}));
    EXPECT_EQ(ids(document.filteredModels(std::nullopt, std::nullopt, std::nullopt, false, true)), (Ids{"a", "c"}));
    // Conditions add up: a has only vision and b only tool calling, which leaves c.
    EXPECT_EQ(ids(document.filteredModels(std::nullopt, std::nullopt, std::nullopt, true, true)), (Ids{"c"}));
    EXPECT_EQ(ids(document.filteredModels("ollama", "LOCAL", std::nullopt, false, false)), (Ids{"b"}));
    // Recommended use is compared with case, unlike provider and deployment above, so the "Coding"
    // of a does not match.
    EXPECT_EQ(ids(document.filteredModels(std::nullopt, std::nullopt, "coding", false, false)), (Ids{"b"}));
    EXPECT_EQ(ids(document.filteredModels("nobody", std::nullopt, std::nullopt, false, false)), Ids{});
}

TEST(ZentoAICatalogLookups, RamFit) {
    struct Case {
        const char* deployment;
        std::optional<json> localSpecs;
        double host;
        ZentoAIRamFit expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A model that is not local, or has no localSpecs, is rated cloud whatever the memory. An
    // empty localSpecs object acts like a minimum of 8, with comfortable starting at 12; a minimum
    // of 16 starts it at 24, in both cases 1.5 times the minimum. Both bounds are inclusive. A
    // given recommendedRamGb replaces that product and is decisive even below the minimum: 10 is
    // comfortable with 8 recommended and 16 required. NaN fails every ordered comparison and ends
    // as exceeds.
    const Case cases[] = {
        {"Local", std::nullopt, 64, ZentoAIRamFit::cloud},
        {"cloud", json{{"minRamGb", 4}}, 64, ZentoAIRamFit::cloud},
        {"local ", json::object(), 64, ZentoAIRamFit::cloud},
        {"local", json::object(), 12, ZentoAIRamFit::comfortable},
        {"local", json::object(), 11.9, ZentoAIRamFit::tight},
        {"local", json::object(), 8, ZentoAIRamFit::tight},
        {"local", json::object(), 7.9, ZentoAIRamFit::exceeds},
        {"LOCAL", json{{"minRamGb", 16}}, 24, ZentoAIRamFit::comfortable},
        {"local", json{{"minRamGb", 16}}, 16, ZentoAIRamFit::tight},
        {"local", json{{"minRamGb", 16}, {"recommendedRamGb", 8}}, 10, ZentoAIRamFit::comfortable},
        {"local", json::object(), nan, ZentoAIRamFit::exceeds},
    };
    for (const auto& c : cases) {
        json m = minimalModel();
        m["deployment"] = c.deployment;
        if (c.localSpecs) m["localSpecs"] = *c.localSpecs;
        // Copies the model, because the decoded document is a temporary that is gone after this
        // statement.
        auto model = ZentoAIModelCatalogDocument::decode(minimalDocument({m}).dump()).models[0];
        EXPECT_EQ(model.ramFit(c.host), c.expected) << c.deployment << " " << c.host;
    }
}

TEST(ZentoAICatalogLookups, IsLocalResolvedIsFreeAndRawValues) {
    json m = minimalModel();
    m["deployment"] = "LoCaL";
    EXPECT_TRUE(ZentoAIModelCatalogDocument::decode(minimalDocument({m}).dump()).models[0].isLocal());
    ZentoAIProviderSpec provider;
    // The trailing space makes this not local: case is ignored, as "LoCaL" shows, but spaces are
    // not trimmed.
    provider.deployment = "local ";
    EXPECT_FALSE(provider.isLocal());

    // Turkish takes the first text and the other languages tried here the second, each falling
    // back to the other when its own is empty. A single space counts as text, so it is returned
    // without a fallback.
    EXPECT_EQ((ZentoAILocalizedText{"", "English"}).resolved(ZentoLanguage::tr), "English");
    EXPECT_EQ((ZentoAILocalizedText{"Türkçe", ""}).resolved(ZentoLanguage::de), "Türkçe");
    EXPECT_EQ((ZentoAILocalizedText{"Türkçe", "English"}).resolved(ZentoLanguage::en), "English");
    EXPECT_EQ((ZentoAILocalizedText{" ", "English"}).resolved(ZentoLanguage::tr), " ");
    EXPECT_EQ((ZentoAILocalizedText{"", ""}).resolved(ZentoLanguage::tr), "");
    EXPECT_EQ((ZentoAILocalizedList{{}, {"a"}}).resolved(ZentoLanguage::tr), std::vector<std::string>{"a"});
    EXPECT_EQ((ZentoAILocalizedList{{"b"}, {}}).resolved(ZentoLanguage::en), std::vector<std::string>{"b"});

    auto pricing = [](std::optional<double> input, std::optional<double> output, bool freeTier) {
        // The four prices fixed at 5.0 show that isFree() looks only at input and output, where a
        // missing price counts as zero. The free tier flag does not make a model with a paid
        // output free.
        return ZentoAIModelPricing{"USD", input, output, 5.0, 5.0, 5.0, 5.0, freeTier};
    };
    EXPECT_TRUE(pricing(std::nullopt, std::nullopt, false).isFree());
    EXPECT_TRUE(pricing(0.0, std::nullopt, false).isFree());
    EXPECT_FALSE(pricing(std::nullopt, 0.01, true).isFree());

    EXPECT_EQ(ramFitFromRawValue("tight"), ZentoAIRamFit::tight);
    EXPECT_EQ(ramFitFromRawValue("Tight"), std::nullopt);
    // Round trip: each value listed here must parse back from its own raw text, which is matched
    // with case.
    for (auto fit : {ZentoAIRamFit::comfortable, ZentoAIRamFit::tight, ZentoAIRamFit::exceeds, ZentoAIRamFit::cloud}) {
        EXPECT_EQ(ramFitFromRawValue(rawValue(fit)), fit);
    }
}
