/*
 * Drives the observable account store against a scripted local HTTP server, a temporary account
 * file and a clock that the tests move by hand. A refresh reads the token from the file, asks the
 * gateway for the profile and then the provider list, and publishes the results as state. The
 * tests cover what each kind of failure keeps or clears, when cached state counts as stale, and
 * how health, live balances and the current application's budget are derived. Store coroutines run
 * on the main executor through one helper.
 */
#include "CreditsTestHome.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/HTTPClient.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/Unicode.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"

#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using zentokit::ZentoAppBudgetStatus;
using zentokit::ZentoBudgetWarning;
using zentokit::ZentoCreditAccountProfile;
using zentokit::ZentoCreditsAccountManager;
using zentokit::ZentoCreditsAccountStore;
using zentokit::ZentoCreditsError;
using zentokit::ZentoCreditsHealthStatus;
using zentokit::ZentoGatewayAIProvider;
using zentotest::runAwaitable;
using zentotest::ScriptedReply;

namespace {

constexpr const char* kProfile = R"({"email": "dev@example.com", "available_micros": 5000000})";
// One credit is 1000 micros here, and a dollar is 1,000,000 micros, so a dollar buys 1000 credits.
constexpr const char* kModels = R"({"credit_unit_micros": 1000, "aliases": [], "providers": [
    {"id": "p", "name": "P", "description": "", "status": "up", "price_multiplier": 1, "hold_usd": 0, "models": []}]})";

// The order of the members matters, since C++ initializes them as declared: the manager needs the
// peer's address, and the store needs the manager. The explicit folder without a legacy one leaves
// a single account file, so overwriting that file is enough to remove the token.
class Store : public zentotest::CreditsTestHome {
protected:
    zentotest::LoopbackHTTPPeer peer;
    std::shared_ptr<ZentoCreditsAccountManager> manager = std::make_shared<ZentoCreditsAccountManager>(
        home / "account", std::nullopt, peer.baseURL(), &client);
    ZentoCreditsAccountStore::TimePoint clock = ZentoCreditsAccountStore::TimePoint(std::chrono::hours(480000));
    // The store asks for the time through this callback, so changing `clock` takes effect at its
    // next call without any real waiting.
    ZentoCreditsAccountStore store{manager, [this] { return clock; }};

    // Runs one of the store's coroutines on the main executor to its end.
    void onMain(asio::awaitable<void> operation) {
        // Completion sets this flag and ends the wait below. The 30 second limit makes a coroutine
        // that hangs fail the test instead of blocking the run.
        bool done = false;
        asio::co_spawn(platform::MainExecutor::shared().executor(), std::move(operation),
                       [&](std::exception_ptr) { done = true; });
        ASSERT_TRUE(platform::MainExecutor::shared().runUntil([&] { return done; }, 30s));
    }
    // Only the file changes here. The store does not count as signed in until a refresh has found
    // the token and fetched the profile.
    void signIn() { runAwaitable(manager->saveToken("tok")); }
    // Another application of the suite signs out through the shared file.
    void signOutElsewhere() { zentotest::writeFile(home / "account" / "account.json", "{}"); }

    // Decodes the same text that the peer sends, so a published list can be compared as a whole.
    static std::vector<ZentoGatewayAIProvider> someProviders() {
        return nlohmann::json::parse(kModels)["providers"].get<std::vector<ZentoGatewayAIProvider>>();
    }
};

} // namespace

TEST_F(Store, RefreshWithoutATokenSignsOutWithoutAConnection) {
    // Leftovers of an earlier session, each of which the refresh has to clear.
    store.isSignedIn = true;
    store.profile = ZentoCreditAccountProfile{};
    store.activeAIProviders = someProviders();
    store.lastError = std::string("old");
    int changes = 0;
    // Subscribed after the setup above, so only changes made by the refresh are counted.
    auto subscription = store.objectWillChange.subscribe([&] { ++changes; });

    onMain(store.refresh());
    EXPECT_FALSE(store.isSignedIn);
    EXPECT_EQ(store.profile.get(), std::nullopt);
    EXPECT_TRUE(store.activeAIProviders->empty());
    // Finding no token counts as a finished sync, so the time is stamped although the gateway was
    // never asked.
    EXPECT_EQ(store.lastSyncedAt.get(), clock);
    EXPECT_EQ(store.lastError.get(), std::nullopt);
    EXPECT_FALSE(store.isRefreshing);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(peer.connectionCount(), 0u);
}

TEST_F(Store, RefreshPublishesTheProfileAndKeepsOldProvidersOnTheirFailure) {
    signIn();
    peer.script("/v1/me", ScriptedReply::json(200, kProfile));
    peer.script("/v1/ai/models", ScriptedReply::json(200, kModels));
    onMain(store.refresh());
    EXPECT_TRUE(store.isSignedIn);
    EXPECT_EQ(store.profile->value().email, "dev@example.com");
    EXPECT_EQ(store.activeAIProviders.get(), someProviders());
    EXPECT_EQ(store.lastSyncedAt.get(), clock);
    EXPECT_EQ(store.healthStatus(), ZentoCreditsHealthStatus::healthy);

    // The profile succeeds and the provider list fails. The new balance of 7 is published, the
    // earlier providers stay, and the provider failure is not reported: even the stale error is
    // cleared.
    peer.script("/v1/me", ScriptedReply::json(200, R"({"available_micros": 7})"));
    peer.script("/v1/ai/models", ScriptedReply::json(500, "broken"));
    store.lastError = std::string("stale");
    // Moved so that the sync time below can only come from the second refresh.
    clock += 10s;
    onMain(store.refresh());
    EXPECT_EQ(store.profile->value().availableMicros, 7);
    EXPECT_EQ(store.activeAIProviders.get(), someProviders());
    EXPECT_EQ(store.lastError.get(), std::nullopt);
    EXPECT_EQ(store.lastSyncedAt.get(), clock);
}

TEST_F(Store, UnauthorizedProfileSignsOutButKeepsTheTokenAndTheSyncTime) {
    signIn();
    peer.script("/v1/me", ScriptedReply::json(200, kProfile));
    peer.script("/v1/ai/models", ScriptedReply::json(200, kModels));
    onMain(store.refresh());
    const auto syncedAt = store.lastSyncedAt.get();

    // A 401 for the profile signs the store out but does not delete the token, which other
    // applications may share. The sync time stays at the last success although the clock has moved
    // on by 1000 seconds.
    peer.script("/v1/me", ScriptedReply::json(401, "{}"));
    clock += 1000s;
    onMain(store.refresh());
    EXPECT_FALSE(store.isSignedIn);
    EXPECT_EQ(store.profile.get(), std::nullopt);
    EXPECT_EQ(store.lastError.get(), ZentoCreditsError::unauthorized().errorDescription());
    EXPECT_EQ(store.activeAIProviders.get(), someProviders());
    EXPECT_EQ(store.lastSyncedAt.get(), syncedAt);
    EXPECT_EQ(store.healthStatus(), ZentoCreditsHealthStatus::disconnected);
    EXPECT_EQ(runAwaitable(manager->savedToken()), "tok");

    // The saved token no longer matches the signed-out state: every call refreshes.
    const auto before = peer.requests().size();
    // One second is far below the allowed age of 1e9, so age alone would not cause a request.
    clock += 1s;
    onMain(store.refreshIfStale(1e9));
    // Just one more request: the 401 for the profile ends the refresh before the provider list is
    // asked for.
    EXPECT_EQ(peer.requests().size(), before + 1);

    // Other failures keep the state and report the error.
    peer.script("/v1/me", ScriptedReply::json(200, kProfile));
    // Signs the store in again first, so that the next failure has a state to keep.
    onMain(store.refresh());
    peer.script("/v1/me", ScriptedReply::text(502, "bad gateway"));
    onMain(store.refresh());
    EXPECT_TRUE(store.isSignedIn);
    EXPECT_TRUE(store.profile.get().has_value());
    EXPECT_EQ(store.lastError.get(), "HTTP 502: bad gateway");
}

TEST_F(Store, RefreshIfStaleFollowsTheClockAndTheSharedFile) {
    signIn();
    peer.script("/v1/me", ScriptedReply::json(200, kProfile));
    peer.script("/v1/ai/models", ScriptedReply::json(200, kModels));
    onMain(store.refreshIfStale(300)); // never synced
    ASSERT_TRUE(store.isSignedIn);
    const auto start = clock;
    auto requests = [&] { return peer.requests().size(); };
    const auto afterFirst = requests();

    // An age of 100 seconds is under the limit of 300, and the token still matches the signed-in
    // state, so nothing is sent.
    clock = start + 100s;
    onMain(store.refreshIfStale(300));
    EXPECT_EQ(requests(), afterFirst);

    clock = start + 300s; // exactly the limit
    onMain(store.refreshIfStale(300));
    // The limit is inclusive: an age of 300 with a limit of 300 is already stale.
    EXPECT_GT(requests(), afterFirst);
    EXPECT_EQ(store.lastSyncedAt.get(), start + 300s);
    const auto afterSecond = requests();

    // Only 100 seconds after the last sync, so it is the missing token, not age, that forces this
    // refresh.
    clock = start + 400s;
    signOutElsewhere();
    onMain(store.refreshIfStale(300));
    EXPECT_FALSE(store.isSignedIn);
    EXPECT_EQ(requests(), afterSecond); // no token: signed out without asking the gateway
    EXPECT_EQ(store.lastSyncedAt.get(), start + 400s);
}

TEST_F(Store, HealthTable) {
    // Without severities the warning list stays unset, as opposed to present but empty.
    const auto profileWith = [](std::int64_t available, bool low, std::optional<ZentoAppBudgetStatus> current,
                                std::vector<std::string> severities) {
        ZentoCreditAccountProfile profile;
        profile.availableMicros = available;
        profile.lowBalance = low;
        profile.currentAppBudget = std::move(current);
        if (!severities.empty()) {
            profile.budgetWarnings.emplace();
            for (auto& severity : severities) {
                profile.budgetWarnings->push_back({"k", severity, std::nullopt, "m"});
            }
        }
        return profile;
    };
    // 8 of 10 credits is a ratio of 0.8, which is enough for a warning even though the nearLimit
    // flag is not set.
    const ZentoAppBudgetStatus nearDaily{.app = "a", .dailyLimitCredits = 10, .spentTodayCredits = 8};
    // Dividing 8 by a limit of 0 would give infinity and a false alarm, so a zero limit has to
    // yield no ratio.
    const ZentoAppBudgetStatus zeroDaily{.app = "a", .dailyLimitCredits = 0, .spentTodayCredits = 8};
    // A ratio that is not a number must not count as near the limit either.
    const ZentoAppBudgetStatus nanRatio{.app = "a", .monthlyRatio = std::nan("")};
    struct Case {
        const char* label;
        bool signedIn;
        std::optional<ZentoCreditAccountProfile> profile;
        ZentoCreditsHealthStatus status;
    };
    using H = ZentoCreditsHealthStatus;
    // Being signed out comes before everything else, then the critical causes, then the warnings.
    // Severity ignores case and may match anywhere in the list, but it is not trimmed: " critical"
    // is just some warning, and having one is enough for the warning state.
    const std::vector<Case> cases = {
        {"signed out", false, profileWith(5, false, {}, {}), H::disconnected},
        {"no profile", true, std::nullopt, H::disconnected},
        {"nothing available", true, profileWith(0, false, {}, {}), H::critical},
        {"exceeded", true, profileWith(5, false, ZentoAppBudgetStatus{.app = "a", .exceeded = true}, {}), H::critical},
        {"critical warning", true, profileWith(5, false, {}, {"info", "CRITICAL"}), H::critical},
        {"blank before critical", true, profileWith(5, false, {}, {" critical"}), H::warning},
        {"80 percent of the day", true, profileWith(5, false, nearDaily, {}), H::warning},
        {"zero daily limit", true, profileWith(5, false, zeroDaily, {}), H::healthy},
        {"ratio not a number", true, profileWith(5, false, nanRatio, {}), H::healthy},
        {"near limit", true, profileWith(5, false, ZentoAppBudgetStatus{.app = "a", .nearLimit = true}, {}), H::warning},
        {"low balance", true, profileWith(5, true, {}, {}), H::warning},
        {"healthy", true, profileWith(5, false, {}, {}), H::healthy},
    };
    for (const auto& c : cases) {
        store.isSignedIn = c.signedIn;
        store.profile = c.profile;
        EXPECT_EQ(store.healthStatus(), c.status) << c.label;
        // Disconnected is not an alert, so it answers false just as healthy does.
        EXPECT_EQ(store.hasWarningOrAlert(), c.status == H::warning || c.status == H::critical) << c.label;
    }
}

TEST_F(Store, LiveBalances) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        std::optional<double> usd;
        std::optional<double> credits;
        std::optional<std::int64_t> available; // nothing: no change
        bool low;
    };
    // Finite dollars convert at 1,000,000 micros each, so 1.5 gives 1,500,000; credits convert at
    // 1000, so 2500 gives 2,500,000. Infinite dollars are skipped in favour of the credits, and a
    // negative balance is held at 0. The low flag is set at 1,500,000 but not at 2,000,000.
    for (const Case& c : {
             Case{"dollars", 1.5, std::nullopt, 1'500'000, true},
             Case{"two dollars", 2.0, std::nullopt, 2'000'000, false},
             Case{"negative", -3, std::nullopt, 0, true},
             Case{"credits", std::nullopt, 2500, 2'500'000, false},
             Case{"infinite dollars alone", inf, std::nullopt, std::nullopt, false},
             Case{"infinite dollars and credits", inf, 10, 10'000, true},
             Case{"nothing", std::nullopt, std::nan(""), std::nullopt, false},
         }) {
        // A new store for each case, because the first usable balance creates a placeholder
        // profile and later ones would take the update path tested further down.
        ZentoCreditsAccountStore fresh(manager, [this] { return clock; });
        fresh.applyLiveBillingBalance(c.usd, c.credits);
        // With no usable number the call changes nothing, not even the sync time, so the store
        // does not appear signed in.
        if (!c.available) {
            EXPECT_FALSE(fresh.isSignedIn) << c.label;
            EXPECT_EQ(fresh.profile.get(), std::nullopt) << c.label;
            EXPECT_EQ(fresh.lastSyncedAt.get(), std::nullopt) << c.label;
            continue;
        }
        ASSERT_TRUE(fresh.profile.get()) << c.label;
        const auto& placeholder = *fresh.profile.get();
        EXPECT_TRUE(fresh.isSignedIn) << c.label;
        EXPECT_EQ(fresh.lastSyncedAt.get(), clock) << c.label;
        EXPECT_EQ(placeholder.availableMicros, *c.available) << c.label;
        EXPECT_EQ(placeholder.balanceMicros, *c.available) << c.label;
        EXPECT_EQ(placeholder.creditUnitMicros, 1000) << c.label;
        EXPECT_EQ(placeholder.lowBalance, c.low) << c.label;
        EXPECT_EQ(placeholder.portalUrl, ZentoCreditsAccountManager::defaultPortalURL) << c.label;
    }

    // With a profile, the record's own update applies.
    ZentoCreditAccountProfile profile;
    // 100 credits at 500 micros give 50,000 available, and the held amount is not subtracted. The
    // balance equals the threshold of 100 credits, which does not yet count as low.
    profile.heldMicros = 2'000'000;
    profile.creditUnitMicros = 500;
    profile.lowBalanceThresholdCredits = 100;
    store.profile = profile;
    // A live balance is not a refresh, so it leaves an earlier error in place.
    store.lastError = std::string("kept");
    store.applyLiveBillingBalance(std::nullopt, 100);
    EXPECT_EQ(store.profile.get(), profile.updatingBalance(std::nullopt, 100));
    EXPECT_EQ(store.profile->value().availableMicros, 50'000);
    EXPECT_FALSE(store.profile->value().lowBalance);
    EXPECT_EQ(store.lastError.get(), "kept");
}

TEST_F(Store, CurrentApplicationBudgetAndName) {
    // Resolved from the running program in the same way as the store's own name, so the test does
    // not depend on what its binary is called.
    const std::string appName =
        zentokit::ZentoFeedbackService::resolvedCurrentAppName(platform::Bundle::main(), "Kelvane");
    EXPECT_EQ(store.currentAppName(), appName);
    EXPECT_EQ(store.currentAppBudget(), std::nullopt);
    EXPECT_TRUE(store.budgetWarnings().empty());

    ZentoCreditAccountProfile profile;
    // Names match without regard to case and the first match wins: the uppercase entry with limit
    // 3 is found before the exact one with limit 4.
    profile.appBudgets = {{.app = "other"}, {.app = platform::uppercased(appName), .dailyLimitCredits = 3},
                          {.app = appName, .dailyLimitCredits = 4}};
    store.profile = profile;
    ASSERT_TRUE(store.currentAppBudget());
    EXPECT_EQ(store.currentAppBudget()->dailyLimitCredits, 3);
    // Matching an entry from the list does not change the name, which keeps its own spelling.
    EXPECT_EQ(store.currentAppName(), appName);

    // A current budget sent with the profile takes precedence over the list and also supplies the
    // name, with its blanks kept as they are.
    profile.currentAppBudget = ZentoAppBudgetStatus{.app = " Pixa "};
    profile.budgetWarnings = std::vector<ZentoBudgetWarning>{{"k", "s", std::nullopt, "m"}};
    store.profile = profile;
    EXPECT_EQ(store.currentAppName(), " Pixa ");
    EXPECT_EQ(store.currentAppBudget()->app, " Pixa ");
    EXPECT_EQ(store.budgetWarnings().size(), 1u);
}
