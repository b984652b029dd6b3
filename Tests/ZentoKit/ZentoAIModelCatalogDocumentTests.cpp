/*
 * Checks how the model catalog is decoded from JSON text, which error kind and path a bad document
 * gives, and how it is encoded, compared and hashed. Most tests start from a minimal valid
 * document, change one thing and decode the dumped text, so the parser is exercised along with the
 * field rules. A failure must name the exact member, such as "models[1].id". Decoding is strict
 * about types and required members but ignores surplus ones, and encoding followed by decoding
 * must give back an equal document.
 */
#include "AICatalogFixtures.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zentokit;
using nlohmann::json;
using zentotest::minimalDocument;
using zentotest::minimalModel;
using zentotest::minimalProvider;
using DecodeKind = ZentoAICatalogDecodingError::Kind;

namespace {

// Gives the decoding error, or nothing when the document decodes. Other exception types pass
// through and fail the calling test.
std::optional<ZentoAICatalogDecodingError> decodeError(const json& document) {
    try {
        ZentoAIModelCatalogDocument::decode(document.dump());
        return std::nullopt;
    } catch (const ZentoAICatalogDecodingError& error) {
        return error;
    }
}

} // namespace

TEST(ZentoAIModelCatalogDocument, DecodesTheMinimalDocumentAndEmptyLists) {
    auto document = ZentoAIModelCatalogDocument::decode(minimalDocument().dump());
    EXPECT_EQ(document.schemaVersion, 1);
    EXPECT_EQ(document.catalogVersion, "2026.12.1");
    ASSERT_EQ(document.providers.size(), 1u);
    EXPECT_TRUE(document.providers[0].requiresApiKey);
    ASSERT_EQ(document.models.size(), 1u);
    EXPECT_EQ(document.models[0].contextWindow, 128000);
    EXPECT_FALSE(document.models[0].pricing);
    EXPECT_FALSE(document.models[0].localSpecs);

    // Empty lists are valid; what is required is that the members exist.
    auto empty = ZentoAIModelCatalogDocument::decode(minimalDocument(json::array(), json::array()).dump());
    EXPECT_TRUE(empty.providers.empty());
    EXPECT_TRUE(empty.models.empty());
}

TEST(ZentoAIModelCatalogDocument, MutationsOfTheFixture) {
    struct Case {
        const char* name;
        std::function<void(json& document)> mutate;
        std::optional<DecodeKind> failure; // nothing: decodes
        // Compared only when a failure is expected, so rows that decode leave it empty.
        const char* path = "";
        // Optional extra look at the first model, run only for rows that decode.
        std::function<void(const ZentoAIModelSpec&)> check = nullptr;
    };
    // Returns a reference into the document it is given, so a mutation changes that document and
    // not a copy.
    auto model = [](json& d) -> json& { return d["models"][0]; };
    // For an optional member null counts as absent, but an object that is present must be
    // complete: "pricing" as {} fails on its currency, while "localSpecs" as {} decodes because
    // none of its members is required. For a required member, missing and null are different error
    // kinds. An integer is accepted where a number is wanted, but not 1.5 for an integer, nor 1
    // for a flag. 9223372036854775808 is one more than a signed 64-bit integer can hold, so it is
    // a type mismatch instead of wrapping round.
    const Case cases[] = {
        {"pricing null", [&](json& d) { model(d)["pricing"] = nullptr; }, std::nullopt, "",
         [](const ZentoAIModelSpec& m) { EXPECT_FALSE(m.pricing); }},
        {"pricing {}", [&](json& d) { model(d)["pricing"] = json::object(); }, DecodeKind::missingKey,
         "models[0].pricing.currency"},
        {"pricing with prices",
         [&](json& d) { model(d)["pricing"] = {{"currency", "USD"}, {"inputPer1M", 3}, {"freeTierAvailable", false}}; },
         std::nullopt, "",
         [](const ZentoAIModelSpec& m) {
             // A fatal check leaves only this lambda, which is enough to keep the next lines from
             // reading an absent value.
             ASSERT_TRUE(m.pricing);
             EXPECT_EQ(m.pricing->inputPer1M, 3.0); // an integer for a number
             EXPECT_FALSE(m.pricing->outputPer1M);
         }},
        {"localSpecs {}", [&](json& d) { model(d)["localSpecs"] = json::object(); }, std::nullopt, "",
         [](const ZentoAIModelSpec& m) {
             ASSERT_TRUE(m.localSpecs);
             EXPECT_EQ(*m.localSpecs, ZentoAILocalModelSpecs{});
         }},
        {"minRamGb integer", [&](json& d) { model(d)["localSpecs"] = {{"minRamGb", 16}}; }, std::nullopt, "",
         [](const ZentoAIModelSpec& m) { EXPECT_EQ(m.localSpecs->minRamGb, 16.0); }},
        {"releaseDate number", [&](json& d) { model(d)["releaseDate"] = 2024; }, DecodeKind::typeMismatch,
         "models[0].releaseDate"},
        {"releaseDate null", [&](json& d) { model(d)["releaseDate"] = nullptr; }, std::nullopt, "",
         [](const ZentoAIModelSpec& m) { EXPECT_FALSE(m.releaseDate); }},
        {"capability missing", [&](json& d) { model(d)["capabilities"].erase("audioOutput"); },
         DecodeKind::missingKey, "models[0].capabilities.audioOutput"},
        {"capabilities missing", [&](json& d) { model(d).erase("capabilities"); }, DecodeKind::missingKey,
         "models[0].capabilities"},
        {"capability null", [&](json& d) { model(d)["capabilities"]["vision"] = nullptr; }, DecodeKind::missingValue,
         "models[0].capabilities.vision"},
        {"1.5 for an integer", [&](json& d) { model(d)["contextWindow"] = 1.5; }, DecodeKind::typeMismatch,
         "models[0].contextWindow"},
        {"2^63 for an integer", [&](json& d) { model(d)["contextWindow"] = 9223372036854775808ULL; },
         DecodeKind::typeMismatch, "models[0].contextWindow"},
        {"integer for a number", [&](json& d) { model(d)["defaultTemperature"] = 1; }, std::nullopt, "",
         [](const ZentoAIModelSpec& m) { EXPECT_EQ(m.defaultTemperature, 1.0); }},
        {"1 for a flag", [&](json& d) { d["providers"][0]["requiresApiKey"] = 1; }, DecodeKind::typeMismatch,
         "providers[0].requiresApiKey"},
        {"member in another letter case",
         [&](json& d) {
             auto& p = d["providers"][0];
             // The value is copied before the old member goes, so the name's letter case is all
             // that differs. Member names must match exactly.
             p["defaultBaseURL"] = p["defaultBaseUrl"];
             p.erase("defaultBaseUrl");
         },
         DecodeKind::missingKey, "providers[0].defaultBaseUrl"},
        {"aliases missing", [&](json& d) { model(d).erase("aliases"); }, DecodeKind::missingKey, "models[0].aliases"},
        {"alias not a string", [&](json& d) { model(d)["aliases"] = {"a", 2}; }, DecodeKind::typeMismatch,
         "models[0].aliases[1]"},
        {"bad second model", [&](json& d) { d["models"].push_back(json::object()); }, DecodeKind::missingKey,
         "models[1].id"},
        {"model not an object", [&](json& d) { d["models"].push_back(3); }, DecodeKind::typeMismatch, "models[1]"},
        {"top-level member missing", [&](json& d) { d.erase("ttlSeconds"); }, DecodeKind::missingKey, "ttlSeconds"},
        {"surplus members", [&](json& d) {
             // Unknown members are added at three depths, since each level has to ignore them by
             // itself.
             d["extra"] = 1;
             model(d)["extra"] = {1, 2};
             model(d)["modalities"]["extra"] = "x";
         }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each row, so no mutation carries over to the next.
        json document = minimalDocument();
        c.mutate(document);
        auto error = decodeError(document);
        if (c.failure) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), *c.failure);
            EXPECT_EQ(error->path(), c.path);
        } else {
            ASSERT_FALSE(error) << error->what();
            if (c.check) {
                // Decoded a second time because decodeError reports only the failure and drops the
                // document.
                c.check(ZentoAIModelCatalogDocument::decode(document.dump()).models[0]);
            }
        }
    }
}

TEST(ZentoAIModelCatalogDocument, MalformedJSONAndANonObjectTopLevelFail) {
    // The first two texts are not JSON at all. "[]" and "null" parse, but the top level must be an
    // object, so they count as a type mismatch.
    for (const char* text : {"", "{", "[]", "null"}) {
        try {
            ZentoAIModelCatalogDocument::decode(std::string_view(text));
            // Reached only when decoding did not throw. Without it a text that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const ZentoAICatalogDecodingError& error) {
            EXPECT_EQ(error.kind(), std::string_view(text) == "[]" || std::string_view(text) == "null"
                                        ? DecodeKind::typeMismatch
                                        : DecodeKind::malformedJSON)
                << text;
        }
    }
}

TEST(ZentoAIModelCatalogDocument, EncodingLeavesOutAbsentOptionalsAndSurplusMembers) {
    json source = minimalDocument();
    source["extra"] = true;
    source["models"][0]["extra"] = true;
    // Null on input must become a missing member on output, not null again.
    source["models"][0]["pricing"] = nullptr;
    auto document = ZentoAIModelCatalogDocument::decode(source.dump());
    json encoded = document;

    EXPECT_FALSE(encoded.contains("extra"));
    EXPECT_FALSE(encoded["models"][0].contains("extra"));
    EXPECT_FALSE(encoded["models"][0].contains("pricing"));
    EXPECT_FALSE(encoded["models"][0].contains("releaseDate"));
    // Holds although the source had surplus members: they were already dropped when the first
    // document was decoded.
    EXPECT_EQ(ZentoAIModelCatalogDocument::decode(encoded.dump()), document);

    json specs = ZentoAILocalModelSpecs{};
    // With nothing set the result must be an empty object, not a JSON null, which "localSpecs"
    // would read back as absent.
    EXPECT_EQ(specs, json::object());
}

TEST(ZentoAIModelCatalogDocument, EqualityFollowsOrderAndHashesFollowEquality) {
    // The same two models in opposite order, so the documents differ while a.models[0] and
    // b.models[1] are equal.
    auto a = ZentoAIModelCatalogDocument::decode(minimalDocument({minimalModel("a"), minimalModel("b")}).dump());
    auto b = ZentoAIModelCatalogDocument::decode(minimalDocument({minimalModel("b"), minimalModel("a")}).dump());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.models[0], b.models[1]);
    EXPECT_EQ(std::hash<ZentoAIModelSpec>{}(a.models[0]), std::hash<ZentoAIModelSpec>{}(b.models[1]));
    // Different hashes are not guaranteed for unequal values in general. Here the check shows that
    // the difference between the two models enters the hash.
    EXPECT_NE(std::hash<ZentoAIModelSpec>{}(a.models[0]), std::hash<ZentoAIModelSpec>{}(a.models[1]));

    ZentoAIModelPricing priced{"USD", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
    ZentoAIModelPricing otherPrice = priced;
    // Only the output price changes, from absent to 1.0, so both the comparison and the hash have
    // to take that member into account.
    otherPrice.outputPer1M = 1.0;
    EXPECT_NE(priced, otherPrice);
    EXPECT_NE(std::hash<ZentoAIModelPricing>{}(priced), std::hash<ZentoAIModelPricing>{}(otherPrice));
}
