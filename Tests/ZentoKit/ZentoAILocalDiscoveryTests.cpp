/*
 * Asks two loopback peers, one playing Ollama and one LM Studio, for their model lists and checks
 * the merged result of local discovery. The fixture writes a small catalog into the registry's
 * cache directory before it builds the registry, so found models can be matched to known entries.
 * Tests script each peer's list, run discovery to its end and compare the models, Ollama's first.
 * Bad, refused or stalled runtimes must cost only their own part of the list, never raise an
 * error.
 */
#include "AICatalogFixtures.hpp"
#include "Platform/HTTPClient.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoAIModelRegistry.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace zentokit;
using nlohmann::json;
using zentotest::LoopbackHTTPPeer;
using zentotest::minimalDocument;
using zentotest::minimalModel;
using zentotest::runAwaitable;
using zentotest::ScopedEnvironment;
using zentotest::ScriptedReply;
using zentotest::TempDir;

namespace {

// Starts from the minimal valid model, so that the document still decodes, and sets only what
// matching and display need.
json catalogModel(const std::string& id, const std::string& displayName, std::vector<std::string> aliases = {}) {
    json m = minimalModel(id);
    m["displayName"] = displayName;
    m["aliases"] = aliases;
    m["deployment"] = "local";
    return m;
}

// A registry whose cached catalog knows a few local models, and two loopback
// runtimes standing in for Ollama and LM Studio.
struct DiscoveryFixture : ::testing::Test {
    // Declared first because the environment below takes its paths, and so destroyed last, after
    // the registry and the environment that refer to it.
    TempDir home;
    ScopedEnvironment environment{{{"HOME", home.path().string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()}}};
    LoopbackHTTPPeer ollama;
    LoopbackHTTPPeer lmStudio;
    platform::HTTPClient client;
    std::unique_ptr<ZentoAIModelRegistry> registry;

    DiscoveryFixture() {
        // Two entries could claim "qwen3:8b": one through the alias "ollama/qwen3:8b", the other
        // by its bare id. That lets the tests see which name is tried first.
        json document = minimalDocument({
            catalogModel("qwen-catalog", "Qwen 3 8B", {"ollama/qwen3:8b"}),
            catalogModel("qwen3:8b", "Bare Qwen"),
            catalogModel("mistral", "Mistral 7B"),
        });
        // Must be written before the registry is made, so that the catalog is there whenever the
        // registry reads its cache.
        zentotest::writeFile(home / "cache/models.json", document.dump());
        registry = std::make_unique<ZentoAIModelRegistry>(home / "cache", "http://127.0.0.1:9/none", client,
                                                          [] { return ZentoAIModelRegistry::loadBundledFallback(std::nullopt); });
    }

    std::vector<ZentoAIDiscoveredLocalModel> discover(const std::string& ollamaBase, const std::string& lmStudioBase) {
        return runAwaitable(registry->discoverLocalModels(ollamaBase, lmStudioBase));
    }
};

} // namespace

TEST_F(DiscoveryFixture, ListsBothRuntimesAndMatchesTheCatalog) {
    // Entries with an empty or missing name are dropped, while a size that is not a number costs
    // only the size. Three of these five remain, and two of LM Studio's three, where the id 7 is
    // not text.
    ollama.script("/api/tags", ScriptedReply::json(200, R"({"models": [
        {"name": "llama3.2", "size": 2019393189, "digest": "x"},
        {"name": "qwen3:8b", "size": "5.2GB"},
        {"name": ""},
        {"size": 3},
        {"name": " MISTRAL ", "size": 12.7}
    ]})"));
    lmStudio.script("/v1/models", ScriptedReply::json(200, R"({"object": "list", "data": [
        {"id": "qwen3:8b"}, {"id": 7}, {"id": "phi-4"}
    ]})"));

    auto models = discover(ollama.baseURL() + "/", lmStudio.baseURL() + "/v1/");
    ASSERT_EQ(models.size(), 5u);

    EXPECT_EQ(models[0].id, "ollama/llama3.2");
    EXPECT_EQ(models[0].providerId, "ollama");
    EXPECT_EQ(models[0].apiModelId, "llama3.2");
    // Without a catalog match the name shown is the runtime's own name with the runtime in
    // brackets; with a match the catalog's display name replaces it.
    EXPECT_EQ(models[0].displayName, "llama3.2 (Ollama)");
    EXPECT_EQ(models[0].sizeBytes, 2019393189);
    EXPECT_FALSE(models[0].catalogMatch);

    EXPECT_EQ(models[1].catalogMatch->id, "qwen-catalog"); // the prefixed name first
    EXPECT_EQ(models[1].displayName, "Qwen 3 8B");
    EXPECT_EQ(models[1].sizeBytes, std::nullopt);

    // The id keeps the runtime's spelling, blanks and capitals included. Only the comparison with
    // the catalog trims and ignores letter case.
    EXPECT_EQ(models[2].id, "ollama/ MISTRAL ");
    EXPECT_EQ(models[2].catalogMatch->id, "mistral");
    // A fractional size is cut, not rounded: 12.7 gives 12.
    EXPECT_EQ(models[2].sizeBytes, 12);

    EXPECT_EQ(models[3].id, "lmstudio/qwen3:8b");
    EXPECT_EQ(models[3].providerId, "lmstudio");
    EXPECT_EQ(models[3].catalogMatch->id, "qwen3:8b"); // no "lmstudio/…" entry: the bare name
    EXPECT_EQ(models[3].sizeBytes, std::nullopt);
    EXPECT_EQ(models[4].displayName, "phi-4 (LM Studio)");

    // A trailing "/" gives the same request address as none.
    ASSERT_EQ(ollama.requests().size(), 1u);
    EXPECT_EQ(ollama.requests()[0].target, "/api/tags");
    EXPECT_EQ(lmStudio.requests()[0].target, "/v1/models");
    EXPECT_EQ(discover(ollama.baseURL(), lmStudio.baseURL() + "/v1"), models);
}

TEST_F(DiscoveryFixture, OneRuntimeFailingLeavesTheOther) {
    const std::string twoModels = R"({"models": [{"name": "a"}, {"name": "b"}]})";
    struct Case {
        const char* name;
        ScriptedReply lmStudioReply;
    };
    // Each reply names a model "x" or is no usable list, and none may yield a model. The 404 has a
    // well-formed list, so the status alone rules it out. One entry that is not an object discards
    // the whole list, unlike an object with a bad name, which is merely skipped.
    const Case cases[] = {
        {"404", ScriptedReply::json(404, R"({"data": [{"id": "x"}]})")},
        {"list spoiled by one non-object", ScriptedReply::json(200, R"({"data": [{"id": "x"}, "y"]})")},
        {"not JSON", ScriptedReply::json(200, "data")},
        {"top level not an object", ScriptedReply::json(200, R"([{"id": "x"}])")},
        {"data not a list", ScriptedReply::json(200, R"({"data": {"id": "x"}})")},
    };
    ollama.script("/api/tags", ScriptedReply::json(200, twoModels));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted anew for each case, while Ollama's reply stays the same throughout.
        lmStudio.script("/v1/models", c.lmStudioReply);
        auto models = discover(ollama.baseURL(), lmStudio.baseURL() + "/v1");
        ASSERT_EQ(models.size(), 2u);
        EXPECT_EQ(models[0].id, "ollama/a");
        EXPECT_EQ(models[1].id, "ollama/b");
    }
}

TEST_F(DiscoveryFixture, SilentOrAbsentRuntimesGiveNothing) {
    std::string refused;
    {
        // The peer lives only in this block. Once it is gone its port no longer listens, which
        // leaves an address that refuses connections.
        LoopbackHTTPPeer gone;
        refused = gone.baseURL();
    }
    EXPECT_TRUE(discover(refused, refused + "/v1").empty());
    // Text that is no address must give an empty list, not an exception.
    EXPECT_TRUE(discover("not a url", "").empty());

    // Runtimes that accept but never answer: each probe gives up on its own.
    auto stalled = ScriptedReply::json(200, R"({"models": [], "data": []})");
    // The delay sits before the first piece of the body, so the connection succeeds and the wait
    // is for the answer itself.
    stalled.body.front().delayBefore = std::chrono::seconds(20);
    ollama.script("/api/tags", stalled);
    lmStudio.script("/v1/models", stalled);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(discover(ollama.baseURL(), lmStudio.baseURL() + "/v1").empty());
    // Far below the stalled replies' 20 s: both probes gave up by themselves.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // One request each: a probe that gives up is not tried again.
    EXPECT_EQ(ollama.requests().size(), 1u);
    EXPECT_EQ(lmStudio.requests().size(), 1u);
}
