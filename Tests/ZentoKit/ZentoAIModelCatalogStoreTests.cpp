/*
 * Drives the model catalog store against a scripted loopback server and checks what its observable
 * values show before, during and after refreshes. The fixture binds a registry to a temporary
 * cache folder and the peer's address; its refresh helper starts the given calls together on one
 * executor and pumps it until they are done. A test scripts the reply, builds the store,
 * refreshes, then compares the store's values with the number of requests the peer has seen.
 */
#include "AICatalogFixtures.hpp"
#include "Platform/HTTPClient.hpp"
#include "Platform/MainExecutor.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogStore.hpp"
#include "ZentoKit/Cloud/ZentoAIModelRegistry.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>

using namespace std::chrono_literals;
using namespace zentokit;
using nlohmann::json;
using zentotest::LoopbackHTTPPeer;
using zentotest::minimalDocument;
using zentotest::ScopedEnvironment;
using zentotest::ScriptedReply;
using zentotest::TempDir;

namespace {

constexpr const char* catalogPath = "/models.json";

// Members are built in the order they stand here, and the registry's initializer reads home, peer
// and client, so those three must stay above it.
struct StoreFixture : ::testing::Test {
    TempDir home;
    ScopedEnvironment environment{{{"HOME", home.path().string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                   {"KELVANE_AI_MODELS_URL", std::nullopt}}};
    LoopbackHTTPPeer peer;
    platform::HTTPClient client;
    ZentoAIModelRegistry registry{home / "cache", peer.baseURL() + catalogPath, client,
                                  [] { return ZentoAIModelRegistry::loadBundledFallback(std::nullopt); }};
    platform::MainExecutor main;

    // Runs the refreshes on the main executor until all have returned.
    void refresh(std::initializer_list<std::pair<bool, bool>> calls, ZentoAIModelCatalogStore& store) {
        std::size_t finished = 0;
        for (auto [force, discoverLocal] : calls) {
            // Every call is spawned before the executor is pumped, so the refreshes overlap
            // instead of running one after another. An exception counts as finished too; the tests
            // judge by the store's values.
            asio::co_spawn(main.executor(), store.refresh(force, discoverLocal), [&](std::exception_ptr) { ++finished; });
        }
        ASSERT_TRUE(main.runUntil([&] { return finished == calls.size(); }, 30s));
    }
};

ScriptedReply catalog(const std::string& version, std::chrono::milliseconds delay = 0ms) {
    json document = minimalDocument();
    document["catalogVersion"] = version;
    auto reply = ScriptedReply::json(200, document.dump());
    // The delay sits on the first body chunk, so the request stays open for that long.
    reply.body.front().delayBefore = delay;
    return reply;
}

} // namespace

TEST_F(StoreFixture, ANewStoreShowsTheBuiltInCatalog) {
    ZentoAIModelCatalogStore store(registry);
    EXPECT_EQ(store.document->catalogVersion, ZentoAIModelRegistry::loadBundledFallback().catalogVersion);
    // The expected source is the default address, although the registry was given the peer's:
    // nothing has been loaded through the registry yet.
    EXPECT_EQ(store.meta.get(), (ZentoAIModelSyncMeta{std::nullopt, std::nullopt, std::nullopt,
                                                      ZentoAIModelRegistry::defaultCatalogURL(), std::nullopt,
                                                      ZentoAICatalogOrigin::bundled}));
    EXPECT_TRUE(store.discoveredLocalModels->empty());
    EXPECT_FALSE(store.isSyncing.get());
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(StoreFixture, RefreshesStartedTogetherMakeOneRequest) {
    // The 300 ms hold the first request open long enough for the other two calls to join it.
    peer.script(catalogPath, catalog("v1", 300ms));
    ZentoAIModelCatalogStore store(registry);
    refresh({{true, false}, {true, false}, {false, false}}, store);
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(store.document->catalogVersion, "v1");
    EXPECT_EQ(store.meta->origin, ZentoAICatalogOrigin::remote);
    EXPECT_FALSE(store.isSyncing.get());
}

TEST_F(StoreFixture, ARefreshWithinTheTimeToLiveTellsEveryStep) {
    peer.script(catalogPath, catalog("v1"));
    ZentoAIModelCatalogStore store(registry);
    refresh({{false, false}}, store);
    ASSERT_EQ(peer.requests().size(), 1u);

    ZentoAIDiscoveredLocalModel found{"ollama/a", "ollama", "a", "a (Ollama)", 1, std::nullopt};
    // Put in by hand: a refresh with discoverLocal false must leave this list as it is.
    store.discoveredLocalModels = {found};

    // One log shared by all four subscriptions, so that it shows the order across them and not
    // just the order within each.
    std::vector<std::string> steps;
    auto willChange = store.objectWillChange.subscribe([&] { steps.push_back("change"); });
    auto documents = store.document.subscribe([&](const ZentoAIModelCatalogDocument& d) { steps.push_back("document " + d.catalogVersion); });
    auto metas = store.meta.subscribe([&](const ZentoAIModelSyncMeta&) { steps.push_back("meta"); });
    auto syncing = store.isSyncing.subscribe([&](bool value) { steps.push_back(value ? "syncing" : "idle"); });
    steps.clear(); // the subscriptions' current values

    refresh({{false, false}}, store);
    EXPECT_EQ(peer.requests().size(), 1u);
    // Six assignments, each announced by "change" before its own value. Document and meta come
    // twice with the same version, so a repeated value is still published.
    EXPECT_EQ(steps, (std::vector<std::string>{"change", "syncing", "change", "document v1", "change", "meta",
                                               "change", "document v1", "change", "meta", "change", "idle"}));
    EXPECT_EQ(store.discoveredLocalModels.get(), std::vector<ZentoAIDiscoveredLocalModel>{found});
}

TEST_F(StoreFixture, WithoutNetworkTheLocalCatalogStays) {
    json cached = minimalDocument();
    cached["catalogVersion"] = "cached";
    // Only models.json is written, without metadata, which is why the origin below is localCache
    // and not remote.
    zentotest::writeFile(home / "cache/models.json", cached.dump());
    peer.script(catalogPath, ScriptedReply::text(500, "down"));
    ZentoAIModelCatalogStore store(registry);
    refresh({{true, false}}, store);
    EXPECT_EQ(store.document->catalogVersion, "cached");
    EXPECT_EQ(store.meta->origin, ZentoAICatalogOrigin::localCache);
    EXPECT_FALSE(store.isSyncing.get());
}
