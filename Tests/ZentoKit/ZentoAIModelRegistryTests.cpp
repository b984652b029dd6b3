/*
 * Runs the catalog registry on a temporary cache folder and a loopback server, and pins down how
 * it chooses between the cached files, the network and the built-in copy. Most tests write
 * models.json and sync-meta.json by hand, script a reply, build a registry and then compare three
 * things: the returned result, the files on disk and the number of requests. A new registry on the
 * same folder stands for a restart, since it can only know what the disk holds. The rest cover how
 * the address is chosen, work done during a network wait, and the document used when no file can
 * be read.
 */
#include "AICatalogFixtures.hpp"
#include "Platform/HTTPClient.hpp"
#include "Platform/Iso8601.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoAIModelRegistry.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <atomic>
#include <functional>

#include <sys/stat.h>
#include <chrono>
#include <memory>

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

constexpr const char* kRegistryCatalogPath = "/api/v1/ai/models.json";

// A negative offset gives a time in the past, as in hours(-1) for a check made an hour ago.
std::string timeText(std::chrono::seconds fromNow) {
    return platform::iso8601::format(std::chrono::system_clock::now() + fromNow);
}

std::string catalogBody(const std::string& version) {
    json document = minimalDocument();
    document["catalogVersion"] = version;
    // Zero does not mean "always ask": the registry applies a floor of 300 s, so a catalog just
    // synced still closes the gate.
    document["ttlSeconds"] = 0;
    // A member the document type has no use for. Together with the one-space indent it makes the
    // text differ from a plain re-encoding, so a byte comparison with models.json shows that the
    // body was stored as received.
    document["surplus"] = {{"kept", "in the file"}};
    return document.dump(1);
}

ScriptedReply catalogReply(const std::string& version, std::optional<std::string> etag) {
    auto reply = ScriptedReply::json(200, catalogBody(version));
    // No tag and an empty tag are different cases: nullopt sends no ETag header at all, an empty
    // string sends one with an empty value.
    if (etag) {
        reply.headers.push_back({"ETag", *etag});
    }
    return reply;
}

// A registry on a private cache folder and HOME, talking to a loopback
// catalog server; the built-in copy is absent unless a test gives one.
struct RegistryFixture : ::testing::Test {
    // Must stay first: the environment and the cache path are both initialized from it.
    TempDir home;
    ScopedEnvironment environment{{{"HOME", home.path().string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                   {"KELVANE_AI_MODELS_URL", std::nullopt}}};
    LoopbackHTTPPeer peer;
    // Only a path. The folder does not exist until a test or a sync creates it, and some tests
    // check that it is still absent.
    std::filesystem::path cache = home / "cache";
    platform::HTTPClient client;

    // Without an argument the registry points at the peer. A given string is passed on unchanged,
    // blank or invalid ones too. Each call builds a new object on the same cache folder and
    // client.
    std::unique_ptr<ZentoAIModelRegistry> makeRegistry(std::optional<std::string> override = std::nullopt) {
        if (!override) {
            override = peer.baseURL() + kRegistryCatalogPath;
        }
        return std::make_unique<ZentoAIModelRegistry>(cache, override, client, [] {
            return ZentoAIModelRegistry::loadBundledFallback(std::nullopt);
        });
    }

    void writeCache(const std::string& models, std::optional<json> meta) {
        zentotest::writeFile(cache / "models.json", models);
        // Without metadata an existing sync-meta.json stays where it is; nothing is deleted here.
        // A test that needs it gone has to remove it first.
        if (meta) {
            zentotest::writeFile(cache / "sync-meta.json", meta->dump());
        }
    }

    // Reads the disk on each call, so it shows what was really stored rather than what the
    // registry holds in memory.
    json metaFile() { return json::parse(zentotest::readFile(cache / "sync-meta.json")); }
    std::size_t catalogRequests() { return peer.requests().size(); }
    std::optional<std::string> requestHeader(std::size_t index, std::string_view name) {
        // Requests are counted from zero over the whole test. An index past the end throws, so
        // tests assert the count before they look at a header. An absent header gives nullopt,
        // which differs from an empty one.
        return platform::headerValue(peer.requests().at(index).headers, name);
    }
};

} // namespace

TEST_F(RegistryFixture, FirstSyncStoresTheBodyAndItsMetadata) {
    peer.script(kRegistryCatalogPath, catalogReply("v1", "\"abc\""));
    auto registry = makeRegistry();

    // With no cache and no built-in file the registry still answers: an empty document named
    // "fallback" with a time-to-live of six hours, 21600 s.
    auto first = runAwaitable(registry->loadCurrent());
    EXPECT_EQ(first.document.catalogVersion, "fallback");
    EXPECT_EQ(first.document.ttlSeconds, 21600);
    EXPECT_TRUE(first.document.models.empty());
    EXPECT_EQ(first.meta.origin, ZentoAICatalogOrigin::bundled);
    EXPECT_FALSE(std::filesystem::exists(cache)); // loading writes nothing

    // Not forced, yet it asks, because no earlier check is on record.
    auto synced = runAwaitable(registry->syncIfNeeded(false));
    EXPECT_TRUE(synced.updated);
    EXPECT_EQ(synced.document.catalogVersion, "v1");
    ASSERT_EQ(catalogRequests(), 1u);
    auto request = peer.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kRegistryCatalogPath);
    EXPECT_EQ(requestHeader(0, "Accept"), "application/json");
    EXPECT_EQ(requestHeader(0, "User-Agent"), "ZentoKit-AICatalog/1.0");
    // There is no stored tag yet, so the first request must not be conditional.
    EXPECT_EQ(requestHeader(0, "If-None-Match"), std::nullopt);

    EXPECT_EQ(zentotest::readFile(cache / "models.json"), catalogBody("v1"));
    json meta = metaFile();
    EXPECT_EQ(meta["etag"], "\"abc\"");
    EXPECT_EQ(meta["origin"], "remote");
    EXPECT_EQ(meta["catalogVersion"], "v1");
    EXPECT_EQ(meta["sourceUrl"], peer.baseURL() + kRegistryCatalogPath);
    // A new body sets both times to the same value; a 304 later moves only the check time.
    EXPECT_EQ(meta["lastSyncedAt"], meta["lastCheckedAt"]);
    EXPECT_TRUE(platform::iso8601::parse(meta["lastCheckedAt"].get<std::string>()));
    // The file and the returned value must agree, or a restart would see other metadata than the
    // running program.
    EXPECT_EQ(ZentoAIModelSyncMeta::decode(meta), synced.meta);
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
        EXPECT_EQ(entry.path().extension(), ".json") << "temporary file left: " << entry.path();
    }

    // Within the time-to-live (300 s at least) nothing is asked.
    auto again = runAwaitable(registry->syncIfNeeded(false));
    EXPECT_FALSE(again.updated);
    EXPECT_EQ(catalogRequests(), 1u);

    // Forced: asked at once, without the entity tag.
    peer.script(kRegistryCatalogPath, ScriptedReply::text(304, ""));
    auto forced = runAwaitable(registry->syncIfNeeded(true));
    EXPECT_FALSE(forced.updated);
    ASSERT_EQ(catalogRequests(), 2u);
    EXPECT_EQ(requestHeader(1, "If-None-Match"), std::nullopt);

    // A fresh registry reads the cache back, surplus members and all.
    auto reread = runAwaitable(makeRegistry()->loadCurrent());
    EXPECT_EQ(reread.document, synced.document);
    EXPECT_EQ(reread.meta.origin, ZentoAICatalogOrigin::remote);
}

TEST_F(RegistryFixture, NotModifiedMovesOnlyTheCheckTime) {
    // The check an hour ago is 3600 s old, past the 300 s floor, so an unforced sync goes out with
    // the stored tag. The source address differs from the peer's on purpose, so that its
    // replacement can be seen.
    const json storedMeta = {{"etag", "W/\"tag\""},
                             {"lastSyncedAt", "2026-01-01T00:00:00Z"},
                             {"lastCheckedAt", timeText(std::chrono::hours(-1))},
                             {"sourceUrl", "https://old.example/models.json"},
                             {"catalogVersion", "v0"},
                             {"origin", "remote"}};
    writeCache(catalogBody("v0"), storedMeta);
    peer.script(kRegistryCatalogPath, ScriptedReply::text(304, ""));
    auto registry = makeRegistry();

    auto result = runAwaitable(registry->syncIfNeeded(false));
    EXPECT_FALSE(result.updated);
    ASSERT_EQ(catalogRequests(), 1u);
    EXPECT_EQ(requestHeader(0, "If-None-Match"), "W/\"tag\"");
    EXPECT_EQ(result.document.catalogVersion, "v0");
    EXPECT_EQ(result.meta.etag, "W/\"tag\"");
    // Stays at the old time, since no new body arrived.
    EXPECT_EQ(result.meta.lastSyncedAt, "2026-01-01T00:00:00Z");
    EXPECT_EQ(result.meta.sourceUrl, peer.baseURL() + kRegistryCatalogPath);
    // The check time must move even though the catalog is unchanged, otherwise each later call
    // would ask the server again.
    EXPECT_NE(result.meta.lastCheckedAt, storedMeta["lastCheckedAt"].get<std::string>());
    EXPECT_EQ(ZentoAIModelSyncMeta::decode(metaFile()), result.meta);
    EXPECT_EQ(zentotest::readFile(cache / "models.json"), catalogBody("v0"));
}

TEST_F(RegistryFixture, UnusableAnswersChangeNothingAndAreAskedAgain) {
    // A catalog that parses but lists no models. It is refused like a broken one, so a server slip
    // cannot empty a working cache.
    json emptyModels = minimalDocument(json::array());
    json badModel = minimalDocument({minimalModel()});
    // One missing capability in a single model makes the whole document invalid; the model is not
    // just dropped.
    badModel["models"][0]["capabilities"].erase("vision");
    const std::vector<std::pair<const char*, ScriptedReply>> answers = {
        {"404", ScriptedReply::text(404, "no")},
        {"500", ScriptedReply::text(500, "broken")},
        {"empty model list", ScriptedReply::json(200, emptyModels.dump())},
        {"invalid document", ScriptedReply::json(200, badModel.dump())},
        {"not JSON", ScriptedReply::json(200, "<html>")},
        {"no reply", [] { ScriptedReply r; r.closeWithoutReply = true; return r; }()},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        // Each case starts from an empty folder, so nothing stored by the case before can decide
        // its outcome.
        std::filesystem::remove_all(cache);
        // There is no lastCheckedAt, so the time-to-live gate stays open. The origin localCache
        // would turn into remote if a failed answer were taken for a sync.
        const json storedMeta = {{"etag", "e"}, {"sourceUrl", "s"}, {"origin", "localCache"}};
        writeCache(catalogBody("v0"), storedMeta);
        peer.script(kRegistryCatalogPath, answer);
        auto registry = makeRegistry();
        // The peer counts over all cases, so each case compares with its own starting value.
        const std::size_t before = catalogRequests();

        auto result = runAwaitable(registry->syncIfNeeded(false));
        EXPECT_FALSE(result.updated);
        EXPECT_EQ(result.document.catalogVersion, "v0");
        EXPECT_EQ(result.meta, ZentoAIModelSyncMeta::decode(storedMeta));
        EXPECT_EQ(metaFile(), storedMeta);
        EXPECT_EQ(zentotest::readFile(cache / "models.json"), catalogBody("v0"));

        // A failed answer leaves no check time behind, so a second unforced call on the same
        // registry asks again at once: two calls, two requests.
        runAwaitable(registry->syncIfNeeded(false));
        EXPECT_EQ(catalogRequests(), before + 2);
    }
}

TEST_F(RegistryFixture, EntityTagsFromTheReply) {
    struct Case {
        const char* name;
        std::optional<std::string> replyTag;
        std::optional<std::string> storedTag;
        std::optional<std::string> expected;
    };
    // An ETag header replaces the stored tag even when its value is empty; only a reply without
    // the header keeps the old one.
    const Case cases[] = {
        {"empty tag stored", "", "old", ""},
        {"missing tag keeps the old one", std::nullopt, "old", "old"},
        {"new tag replaces", "\"new\"", "old", "\"new\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(cache);
        // Without a check time the sync asks although it is not forced.
        json storedMeta = {{"sourceUrl", "s"}, {"origin", "remote"}};
        if (c.storedTag) storedMeta["etag"] = *c.storedTag;
        writeCache(catalogBody("v0"), storedMeta);
        peer.script(kRegistryCatalogPath, catalogReply("v1", c.replyTag));

        auto result = runAwaitable(makeRegistry()->syncIfNeeded(false));
        EXPECT_TRUE(result.updated);
        EXPECT_EQ(result.meta.etag, c.expected);
        EXPECT_EQ(metaFile().value("etag", std::string("<none>")), c.expected.value_or("<none>"));
    }
    // An empty stored tag is never sent.
    json staleMeta = metaFile();
    staleMeta["etag"] = "";
    staleMeta["lastCheckedAt"] = timeText(std::chrono::hours(-1));
    zentotest::writeFile(cache / "sync-meta.json", staleMeta.dump());
    const std::size_t before = catalogRequests();
    runAwaitable(makeRegistry()->syncIfNeeded(false));
    ASSERT_EQ(catalogRequests(), before + 1);
    // The count before the call is also the index of the new request: after three cases, before is
    // 3 and the fourth request is number 3 counted from zero.
    EXPECT_EQ(requestHeader(before, "If-None-Match"), std::nullopt);
}

TEST_F(RegistryFixture, CacheWithoutMetadataOrModels) {
    // With a catalog but no metadata, the registry makes up the metadata itself: the version comes
    // from the document, the address from its own setting, and the tag and both times stay empty.
    writeCache(catalogBody("cached"), std::nullopt);
    auto current = runAwaitable(makeRegistry()->loadCurrent());
    EXPECT_EQ(current.document.catalogVersion, "cached");
    EXPECT_EQ(current.meta, (ZentoAIModelSyncMeta{std::nullopt, std::nullopt, std::nullopt,
                                                  peer.baseURL() + kRegistryCatalogPath, "cached",
                                                  ZentoAICatalogOrigin::localCache}));

    // A cached document without models is no cache: its metadata is ignored too.
    writeCache(minimalDocument(json::array()).dump(),
               json{{"etag", "e"}, {"sourceUrl", "s"}, {"origin", "remote"}, {"catalogVersion", "x"}});
    auto fallback = runAwaitable(makeRegistry()->loadCurrent());
    EXPECT_EQ(fallback.document.catalogVersion, "fallback");
    EXPECT_EQ(fallback.meta.origin, ZentoAICatalogOrigin::bundled);
    EXPECT_EQ(fallback.meta.etag, std::nullopt);
    EXPECT_EQ(fallback.meta.catalogVersion, "fallback");

    // Unreadable metadata counts as missing.
    for (const char* meta : {"not json", R"({"sourceUrl": "s", "origin": "elsewhere"})",
                             R"({"sourceUrl": "s", "origin": "remote", "etag": 5})", R"({"origin": "remote"})"}) {
        writeCache(catalogBody("cached"), std::nullopt);
        zentotest::writeFile(cache / "sync-meta.json", meta);
        EXPECT_EQ(runAwaitable(makeRegistry()->loadCurrent()).meta.origin, ZentoAICatalogOrigin::localCache) << meta;
    }
}

TEST_F(RegistryFixture, TimeToLiveGate) {
    struct Case {
        const char* name;
        std::int64_t ttl;
        std::chrono::seconds checked; // relative to now
        bool asks;
    };
    // The limit in force is the larger of the catalog's ttlSeconds and 300 s. So 0 and -5 both
    // wait 300 s: a check 290 s ago does not ask, one 310 s ago does. With 600 the change lies
    // between 590 and 610 s.
    const Case cases[] = {
        // Ten seconds either side of each limit: a slow run must not cross one.
        {"ttl 0, 200 s ago", 0, std::chrono::seconds(-200), false},
        {"ttl -5, 290 s ago", -5, std::chrono::seconds(-290), false},
        {"ttl 0, 310 s ago", 0, std::chrono::seconds(-310), true},
        {"ttl 600, 590 s ago", 600, std::chrono::seconds(-590), false},
        {"ttl 600, 610 s ago", 600, std::chrono::seconds(-610), true},
        {"checked in the future", 0, std::chrono::hours(1), false},
    };
    // One scripted 304 serves every case that asks. It leaves the catalog alone, and only the
    // number of requests matters here.
    peer.script(kRegistryCatalogPath, ScriptedReply::text(304, ""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json document = json::parse(catalogBody("v0"));
        document["ttlSeconds"] = c.ttl;
        writeCache(document.dump(),
                   json{{"lastCheckedAt", timeText(c.checked)}, {"sourceUrl", "s"}, {"origin", "remote"}});
        const std::size_t before = catalogRequests();
        // A new registry for each case, so that it must read the files just written and cannot
        // answer from memory.
        runAwaitable(makeRegistry()->syncIfNeeded(false));
        EXPECT_EQ(catalogRequests() - before, c.asks ? 1u : 0u);
    }
}

TEST_F(RegistryFixture, AFutureCheckTimeCountsAsNow) {
    peer.script(kRegistryCatalogPath, ScriptedReply::text(304, ""));
    json document = json::parse(catalogBody("v0"));
    document["ttlSeconds"] = 0;
    // A check time far ahead, as a wrong clock might leave behind. Taken literally, it would keep
    // the gate closed for decades.
    writeCache(document.dump(),
               json{{"lastCheckedAt", "2099-01-01T00:00:00Z"}, {"sourceUrl", "s"}, {"origin", "remote"}});
    auto registry = makeRegistry();
    // The call makes no request, yet it repairs the check time in the result, in memory and on
    // disk. The checks below look at these three in turn.
    const auto result = runAwaitable(registry->syncIfNeeded(false));
    EXPECT_EQ(catalogRequests(), 0u); // checked "now": within the time-to-live
    // The time-to-live runs from now, not until 2099.
    ASSERT_TRUE(result.meta.lastCheckedAt);
    const auto checked = platform::iso8601::parse(*result.meta.lastCheckedAt);
    ASSERT_TRUE(checked);
    EXPECT_LE(*checked, std::chrono::system_clock::now());
    // Same registry: the repaired time is what it now holds in memory.
    EXPECT_EQ(runAwaitable(registry->loadCurrent()).meta.lastCheckedAt, result.meta.lastCheckedAt);
    // The repair is on disk: a fresh start reads the repaired time, whose
    // time-to-live ends, instead of waiting until 2099.
    const json stored = json::parse(zentotest::readFile(cache / "sync-meta.json"));
    EXPECT_EQ(stored["lastCheckedAt"], *result.meta.lastCheckedAt);
    // The repair rewrites the check time only; the other metadata is kept.
    EXPECT_EQ(stored["origin"], "remote");
    EXPECT_EQ(runAwaitable(makeRegistry()->loadCurrent()).meta.lastCheckedAt, result.meta.lastCheckedAt);
}

TEST_F(RegistryFixture, CacheFilesOfAnotherTypeOrSizeCountAsMissing) {
    const json meta{{"sourceUrl", "s"}, {"origin", "remote"}};
    // A FIFO in place of the catalog: the built-in fallback, at once.
    std::filesystem::create_directories(cache);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // loader that opened it plainly would hang instead of failing.
    ASSERT_EQ(::mkfifo((cache / "models.json").c_str(), 0600), 0);
    zentotest::writeFile(cache / "sync-meta.json", meta.dump());
    // The metadata next to it is valid and says remote, but without a readable catalog it does not
    // count.
    EXPECT_EQ(runAwaitable(makeRegistry()->loadCurrent()).meta.origin, ZentoAICatalogOrigin::bundled);
    // Has to go before the loop: writeCache would otherwise write the catalog into the FIFO and
    // block.
    std::filesystem::remove(cache / "models.json");

    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Each entry puts something unusable where the metadata belongs. The device never reaches an
    // end of file, and it is reached through a link, so the type of the target is what counts. The
    // last file is valid JSON naming remote; with 1,048,576 bytes of padding plus the rest it is
    // just over 1 MiB, so its size alone must make it count as missing.
    const Case cases[] = {
        {"an endless device", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }},
        {"a FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [](const auto& file) { std::filesystem::create_directories(file); }},
        {"over 1 MiB", [&](const auto& file) {
             json padded = meta;
             padded["padding"] = std::string(1024 * 1024, 'x');
             zentotest::writeFile(file, padded.dump());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCache(catalogBody("cached"), std::nullopt);
        // Clears what the case before left, be it a link, a FIFO or a folder. Removing the link
        // does not touch the device behind it.
        std::filesystem::remove_all(cache / "sync-meta.json");
        c.make(cache / "sync-meta.json");
        // The catalog itself stays usable, so only the metadata is replaced: the origin is
        // localCache, neither remote nor bundled.
        EXPECT_EQ(runAwaitable(makeRegistry()->loadCurrent()).meta.origin, ZentoAICatalogOrigin::localCache);
    }
}

TEST_F(RegistryFixture, CatalogAddressResolution) {
    // The address is taken from the first of these that is not blank after trimming: the override,
    // the environment variable, the stored default, the fixed address. The steps below add one
    // source at a time from the weakest up.
    EXPECT_EQ(ZentoAIModelRegistry::resolvedCatalogURL(std::string(" \n")), ZentoAIModelRegistry::defaultCatalogURL());
    EXPECT_EQ(ZentoAIModelRegistry::resolvedCatalogURL(std::nullopt), ZentoAIModelRegistry::defaultCatalogURL());
    // Stays set for the rest of the test, so the later checks show what wins over it.
    platform::UserDefaults::standard().set(std::string(ZentoAIModelRegistry::catalogURLDefaultsKey), " http://defaults/ ");
    EXPECT_EQ(ZentoAIModelRegistry::resolvedCatalogURL(std::string("  ")), "http://defaults/");
    {
        // The variable holds only inside these braces; the next block sets a blank one of its own.
        ScopedEnvironment variable{{{"KELVANE_AI_MODELS_URL", "\thttp://environment\n"}}};
        EXPECT_EQ(ZentoAIModelRegistry::resolvedCatalogURL(std::string(" ")), "http://environment");
        EXPECT_EQ(ZentoAIModelRegistry::resolvedCatalogURL(std::string(" http://override ")), "http://override");
    }
    {
        ScopedEnvironment variable{{{"KELVANE_AI_MODELS_URL", "   "}}};
        // A blank variable counts as unset and lets the stored default through.
        EXPECT_EQ(ZentoAIModelRegistry::resolvedCatalogURL(std::nullopt), "http://defaults/");
    }

    // The registry reaches the loopback server through the variable.
    peer.script(kRegistryCatalogPath, catalogReply("v1", std::nullopt));
    // The stored default still names a host that is not the peer, and the override passed below is
    // blank. The sync can succeed only if the variable is the one used.
    ScopedEnvironment variable{{{"KELVANE_AI_MODELS_URL", peer.baseURL() + kRegistryCatalogPath}}};
    auto registry = std::make_unique<ZentoAIModelRegistry>(cache, std::string(" "), client, [] {
        return ZentoAIModelRegistry::loadBundledFallback(std::nullopt);
    });
    EXPECT_TRUE(runAwaitable(registry->syncIfNeeded(false)).updated);
}

TEST_F(RegistryFixture, InvalidAddressAnswersTheCurrentCatalog) {
    // The scheme is not HTTP. The sync neither throws nor writes: it answers with the current
    // catalog, here the empty fallback, and leaves the cache folder uncreated.
    auto registry = makeRegistry(std::string("ftp://example.invalid/models.json"));
    auto result = runAwaitable(registry->syncIfNeeded(false));
    EXPECT_FALSE(result.updated);
    EXPECT_EQ(result.document.catalogVersion, "fallback");
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(RegistryFixture, ANetworkWaitLetsOtherOperationsRun) {
    auto slow = catalogReply("v1", std::nullopt);
    // Long enough that the load below can start and finish while the sync still waits for the
    // body.
    slow.body.front().delayBefore = std::chrono::milliseconds(800);
    peer.script(kRegistryCatalogPath, slow);
    auto registry = makeRegistry();

    asio::io_context io;
    // Hands out finishing positions: whichever coroutine ends first gets 1, the other 2.
    std::atomic<int> order{0};
    int syncFinished = 0;
    int loadFinished = 0;
    // The lambda itself is given to co_spawn, which keeps it alive while its coroutine runs.
    // Calling it first and passing on the awaitable would leave the captures of a destroyed
    // temporary in use.
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        co_await registry->syncIfNeeded(false);
        syncFinished = ++order;
    }, asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        // Start once the request is out, so the sync is waiting on the network.
        asio::steady_timer timer(co_await asio::this_coro::executor);
        // Waits on a timer instead of sleeping: both coroutines share the one thread that runs io,
        // and a sleep would stop the sync as well.
        while (peer.requests().empty()) {
            timer.expires_after(std::chrono::milliseconds(10));
            co_await timer.async_wait(asio::use_awaitable);
        }
        co_await registry->loadCurrent();
        loadFinished = ++order;
    }, asio::detached);
    io.run();
    // If the sync kept the registry locked during its request, the load would have to wait for it
    // and the two numbers would be swapped.
    EXPECT_EQ(loadFinished, 1);
    EXPECT_EQ(syncFinished, 2);
}

TEST(ZentoAIModelRegistryFallback, BuiltInCopyAndEmptyDocument) {
    // Reads the catalog from the source tree, so an edit to that JSON that breaks it fails here.
    auto builtIn = ZentoAIModelRegistry::loadBundledFallback(
        std::filesystem::path(ZENTO_SOURCE_DIR) / "Sources/ZentoKit/Resources/ai-models-default.json");
    EXPECT_EQ(builtIn.providers.size(), 3u);
    // The default model of each of the three providers has to be in the built-in catalog.
    for (const char* id : {"llama3.2", "gpt-4o-mini", "kelvane-auto"}) {
        EXPECT_TRUE(builtIn.model(id)) << id;
    }
    EXPECT_TRUE(builtIn.provider("ollama")->isLocal());

    TempDir folder;
    zentotest::writeFile(folder / "broken.json", "{}");
    // No path, a path to nothing, and a file that parses but lacks the required members all give
    // the same empty document, and none of them throws.
    for (const auto& file : {std::optional<std::filesystem::path>(), std::optional(folder / "missing.json"),
                             std::optional(folder / "broken.json")}) {
        auto empty = ZentoAIModelRegistry::loadBundledFallback(file);
        EXPECT_EQ(empty.schemaVersion, 1);
        EXPECT_EQ(empty.catalogVersion, "fallback");
        EXPECT_EQ(empty.ttlSeconds, 21600);
        EXPECT_EQ(empty.source, ZentoAIModelRegistry::defaultCatalogURL());
        EXPECT_TRUE(empty.providers.empty() && empty.models.empty());
        // Only the form of this time is checked, as its value is not fixed.
        EXPECT_TRUE(platform::iso8601::parse(empty.updatedAt));
    }
}
