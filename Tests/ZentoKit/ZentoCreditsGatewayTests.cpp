/*
 * Runs the credits account manager against a scripted HTTP server on the loopback interface,
 * checking both what it sends and how it turns replies into values or errors. A typical test
 * scripts a reply for a path, drives one coroutine to its end with runAwaitable, then compares the
 * result or the caught error and, where it matters, the requests the peer recorded. The token held
 * by the manager carries over from call to call within a test, so calls that need one must follow
 * signIn or be handed an override.
 */
#include "CreditsTestHome.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Utilities/ZentoJSONFieldReader.hpp"

#include "Platform/HTTPClient.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::json;
using zentokit::ZentoAppBudgetStatus;
using zentokit::ZentoCreditsAccountManager;
using zentokit::ZentoCreditsError;
using zentotest::RecordedRequest;
using zentotest::runAwaitable;
using zentotest::ScriptedReply;

namespace {

constexpr const char* kGatewayProfile = R"({"email": "dev@example.com", "available_micros": 5000000, "held_micros": 1})";

// Member order matters here: the manager's initializer asks the peer for its base URL, so the peer
// has to be declared, and thus built, first.
class Gateway : public zentotest::CreditsTestHome {
protected:
    // Optional so that a test can take the server down midway with reset(); in_place makes it
    // start out running rather than empty.
    std::optional<zentotest::LoopbackHTTPPeer> peer{std::in_place};
    // The extra slash lets the exact target checks cover URL joining too: the peer must still see
    // /v1/me, not //v1/me.
    std::unique_ptr<ZentoCreditsAccountManager> manager = std::make_unique<ZentoCreditsAccountManager>(
        home / "account", std::nullopt, peer->baseURL() + "/", &client);

    // Stores the token directly without contacting the gateway, which the zero connection counts
    // in NoTokenMeansNoConnection depend on.
    void signIn(const std::string& token = "tok") { runAwaitable(manager->saveToken(token)); }

    // Returns nullopt when the operation succeeds, and drops its value. Any exception other than
    // ZentoCreditsError passes through, so decoding and HTTP client errors are checked with
    // EXPECT_THROW or a separate catch instead.
    template <typename T> std::optional<ZentoCreditsError> failure(asio::awaitable<T> operation) {
        try {
            runAwaitable(std::move(operation));
        } catch (const ZentoCreditsError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Use only where the peer should have seen a single request in the whole test. The count check
    // does not stop the function, so the empty case is handled separately to avoid calling front()
    // on an empty vector.
    RecordedRequest onlyRequest() const {
        const auto requests = peer->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }
};

// Yields nullopt for a header that was not sent, which the tests rely on to prove absence.
std::optional<std::string> gatewayHeader(const RecordedRequest& request, const char* name) {
    return platform::headerValue(request.headers, name);
}

} // namespace

// The recorded requests are matched to the table by index, so the calls and the expected rows must
// stay in the same order.
TEST_F(Gateway, HeadersOfEveryCall) {
    signIn();
    peer->script("/v1/me", ScriptedReply::json(200, kGatewayProfile));
    peer->script("/v1/ai/models", ScriptedReply::json(200, R"({"credit_unit_micros": 0, "aliases": ["fast"],
        "providers": [{"id": "p", "name": "P", "description": "d", "status": "up", "price_multiplier": 1.5,
                       "hold_usd": 0.25, "models": ["m1"]}]})"));
    peer->script("/v1/app-budgets", ScriptedReply::json(200, R"({"app": "Pixa"})"));
    peer->script("/v1/app-budgets/Pixa", ScriptedReply::json(204, ""));
    peer->script("/v1/connect/token", ScriptedReply::json(200, R"({"access_token": "new"})"));
    peer->script("/v1/logout", ScriptedReply::json(200, "{}"));

    EXPECT_EQ(runAwaitable(manager->fetchProfile()).email, "dev@example.com");
    const auto models = runAwaitable(manager->fetchAvailableAIProviders());
    // A unit of 0 comes through unchanged here, whereas the profile decoder would raise it to 1.
    EXPECT_EQ(models.creditUnitMicros, 0);
    ASSERT_EQ(models.providers.size(), 1u);
    EXPECT_EQ(models.providers[0].holdUSD, 0.25);
    // The status is taken from the reply, not from the arguments: a daily limit of 5 is sent, but
    // the reply holds just the name, so the result has no limit.
    EXPECT_EQ(runAwaitable(manager->saveAppBudget("Pixa", 5, std::nullopt, std::nullopt)),
              (ZentoAppBudgetStatus{.app = "Pixa"}));
    runAwaitable(manager->deleteAppBudget("Pixa"));
    // Redeeming replaces the stored token "tok" with "new", which is why the logout that follows
    // carries "Bearer new".
    EXPECT_EQ(runAwaitable(manager->redeemConnectCode("c", "v")), "new");
    runAwaitable(manager->signOut());

    struct Expected {
        std::string method;
        std::string target;
        std::optional<std::string> authorization;
        bool hasBody;
    };
    // The token exchange must go out without authorization even though "tok" is still stored at
    // that point.
    const std::vector<Expected> expected = {
        {"GET", "/v1/me", "Bearer tok", false},
        {"GET", "/v1/ai/models", "Bearer tok", false},
        {"PUT", "/v1/app-budgets", "Bearer tok", true},
        {"DELETE", "/v1/app-budgets/Pixa", "Bearer tok", false},
        {"POST", "/v1/connect/token", std::nullopt, true},
        {"POST", "/v1/logout", "Bearer new", false},
    };
    const auto requests = peer->requests();
    // Has to be fatal, because the loop and the later requests[4] index into the vector without
    // further checks.
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& request = requests[i];
        const auto& want = expected[i];
        SCOPED_TRACE(want.method + " " + want.target);
        EXPECT_EQ(request.method, want.method);
        EXPECT_EQ(request.target, want.target);
        EXPECT_EQ(gatewayHeader(request, "Authorization"), want.authorization);
        // The app header travels with the authorization header: the token exchange sends neither.
        EXPECT_EQ(gatewayHeader(request, "X-Tarvix-App"),
                  want.authorization ? std::optional(ZentoCreditsAccountManager::currentAppHeader()) : std::nullopt);
        EXPECT_EQ(gatewayHeader(request, "Content-Type"),
                  want.hasBody ? std::optional<std::string>("application/json") : std::nullopt);
        // Some HTTP libraries add these two headers by themselves, so their absence is checked
        // explicitly.
        EXPECT_EQ(gatewayHeader(request, "Accept"), std::nullopt);
        EXPECT_EQ(gatewayHeader(request, "Expect"), std::nullopt);
        EXPECT_EQ(request.body.empty(), !want.hasBody);
    }
    EXPECT_EQ(json::parse(requests[4].body), (json{{"code", "c"}, {"code_verifier", "v"}}));
    EXPECT_EQ(runAwaitable(manager->savedToken()), std::nullopt); // signed out
}

// A daily or monthly limit is always present in the body, as null when there is no usable number.
// The threshold differs: nullopt leaves its key out, while a negative value sends null.
TEST_F(Gateway, BudgetBodyNumbersAndNulls) {
    signIn();
    peer->script("/v1/app-budgets", ScriptedReply::json(200, "{}"));
    struct Case {
        std::optional<double> daily;
        std::optional<double> monthly;
        std::optional<double> threshold;
        json body;
    };
    // In the first row the daily 0 becomes null, the monthly 25 stays, and the missing threshold
    // adds no key. The second and third rows show that negative and NaN limits become null as
    // well.
    const std::vector<Case> cases = {
        {0, 25, std::nullopt, {{"app", "Pixa"}, {"daily_limit_credits", nullptr}, {"monthly_limit_credits", 25.0}}},
        {std::nullopt, -4, -1,
         {{"app", "Pixa"}, {"daily_limit_credits", nullptr}, {"monthly_limit_credits", nullptr},
          {"low_balance_threshold_credits", nullptr}}},
        {2.5, std::nan(""), 30,
         {{"app", "Pixa"}, {"daily_limit_credits", 2.5}, {"monthly_limit_credits", nullptr},
          {"low_balance_threshold_credits", 30.0}}},
    };
    for (const auto& c : cases) {
        // The padded name must reach the gateway trimmed. back() picks the newest request, since
        // the peer keeps those of earlier rounds.
        runAwaitable(manager->saveAppBudget("  Pixa\n", c.daily, c.monthly, c.threshold));
        EXPECT_EQ(json::parse(peer->requests().back().body), c.body);
    }
}

// The status may sit at the top level, under "budget" or under "app_budget". A "budget" that does
// not decode gives nullopt even beside a valid "app_budget", and a successful reply with no
// readable status gives nullopt rather than an error.
TEST_F(Gateway, BudgetReplyFallbacks) {
    signIn();
    const ZentoAppBudgetStatus pixa{.app = "Pixa", .dailyLimitCredits = 10};
    struct Case {
        const char* body;
        std::optional<ZentoAppBudgetStatus> result;
    };
    for (const Case& c : {
             Case{R"({"app": "Pixa", "daily_limit_credits": 10})", pixa},
             Case{R"({"ok": true, "budget": {"app": "Pixa", "daily_limit_credits": 10}})", pixa},
             Case{R"({"app_budget": {"app": "Pixa", "daily_limit_credits": 10}})", pixa},
             Case{R"({"budget": {"app": 1}, "app_budget": {"app": "Pixa"}})", std::nullopt},
             Case{R"({"ok": true})", std::nullopt},
             Case{"saved", std::nullopt},
         }) {
        peer->script("/v1/app-budgets", ScriptedReply::json(201, c.body));
        EXPECT_EQ(runAwaitable(manager->saveAppBudget("Pixa", 10, std::nullopt, std::nullopt)), c.result) << c.body;
    }
}

// The name is trimmed, then percent-encoded: the space becomes %20, and ç becomes its two UTF-8
// bytes, %C3%A7. Left raw, the slash would start a new path segment, the question mark a query and
// the hash a fragment.
TEST_F(Gateway, DeleteKeepsTheNameOneSegment) {
    signIn();
    peer->script("/v1/app-budgets/My%20App%2Fx%3F%23%C3%A7", ScriptedReply::json(200, "whatever"));
    runAwaitable(manager->deleteAppBudget(" My App/x?#ç "));
    EXPECT_EQ(onlyRequest().target, "/v1/app-budgets/My%20App%2Fx%3F%23%C3%A7");
}

TEST_F(Gateway, ReplyMapping) {
    signIn();
    peer->script("/v1/me", ScriptedReply::json(401, R"({"error": "expired"})"));
    EXPECT_EQ(failure(manager->fetchProfile()), ZentoCreditsError::unauthorized());
    peer->script("/v1/ai/models", ScriptedReply::text(503, "down for maintenance"));
    EXPECT_EQ(failure(manager->fetchAvailableAIProviders()), ZentoCreditsError::serverError(503, "down for maintenance"));
    // These bytes are not valid UTF-8, so the error keeps its status but has an empty message.
    peer->script("/v1/app-budgets/x", ScriptedReply::text(500, "\xff\xfe"));
    EXPECT_EQ(failure(manager->deleteAppBudget("x")), ZentoCreditsError::serverError(500, ""));
    // The code exchange has no session to expire: its 401 is a server error.
    peer->script("/v1/connect/token", ScriptedReply::json(401, "nope"));
    EXPECT_EQ(failure(manager->redeemConnectCode("c", "v")), ZentoCreditsError::serverError(401, "nope"));
    // Success replies without a usable token: empty, of the wrong type, not an object, not JSON.
    // Each becomes a server error that carries the 200 and the raw body.
    for (const char* body : {R"({"access_token": ""})", R"({"access_token": 5})", "[]", "token"}) {
        peer->script("/v1/connect/token", ScriptedReply::json(200, body));
        EXPECT_EQ(failure(manager->redeemConnectCode("c", "v")), ZentoCreditsError::serverError(200, body));
    }
    // A reply that does not decode passes the decoder's error on.
    peer->script("/v1/me", ScriptedReply::json(200, R"({"user_id": 42})"));
    EXPECT_THROW(runAwaitable(manager->fetchProfile()), zentokit::ZentoDecodingError);
    peer->script("/v1/me", ScriptedReply::json(200, "<html>"));
    EXPECT_THROW(runAwaitable(manager->fetchProfile()), zentokit::ZentoDecodingError);
    EXPECT_EQ(runAwaitable(manager->savedToken()), "tok"); // no operation here drops the token
}

TEST_F(Gateway, ExchangeReturnsTheTokenAsReceivedAndStoresItTrimmed) {
    peer->script("/v1/connect/token", ScriptedReply::json(200, R"({"access_token": "  fresh \n"})"));
    EXPECT_EQ(runAwaitable(manager->redeemConnectCode("c", "v")), "  fresh \n");
    EXPECT_EQ(runAwaitable(manager->savedToken()), "fresh");
}

TEST_F(Gateway, NoTokenMeansNoConnection) {
    EXPECT_EQ(failure(manager->fetchProfile()), ZentoCreditsError::notSignedIn());
    EXPECT_EQ(failure(manager->fetchAvailableAIProviders()), ZentoCreditsError::notSignedIn());
    // The token is checked before the name, so a blank name still reports the missing sign-in.
    EXPECT_EQ(failure(manager->saveAppBudget("  ", 1, 1, 1)), ZentoCreditsError::notSignedIn());
    EXPECT_EQ(failure(manager->deleteAppBudget("Pixa")), ZentoCreditsError::notSignedIn());
    runAwaitable(manager->signOut());
    EXPECT_EQ(peer->connectionCount(), 0u);

    signIn();
    // This 400 is made locally: the connection count below stays at zero.
    EXPECT_EQ(failure(manager->saveAppBudget(" \n", 1, 1, 1)),
              ZentoCreditsError::serverError(400, "Missing app identifier."));
    EXPECT_EQ(failure(manager->deleteAppBudget("")), ZentoCreditsError::serverError(400, "Missing app identifier."));
    EXPECT_EQ(peer->connectionCount(), 0u);

    // An override is used as given, even empty.
    peer->script("/v1/me", ScriptedReply::json(200, "{}"));
    // The stored "tok" must not step in for the empty override.
    runAwaitable(manager->fetchProfile(std::string()));
    // The space after "Bearer" may or may not survive header parsing, so the comparison trims it
    // away.
    EXPECT_EQ(platform::trimmed(gatewayHeader(onlyRequest(), "Authorization").value_or("")), "Bearer");
}

TEST_F(Gateway, BadGatewayAddressesAndOversizedReplies) {
    // The bracket of the IPv6 host is never closed, so the address cannot be parsed. Passing "t"
    // keeps a missing token from being reported first.
    ZentoCreditsAccountManager broken(home / "account", std::nullopt, "http://[::1", &client);
    EXPECT_EQ(failure(broken.fetchProfile("t")), ZentoCreditsError::invalidGatewayURL());
    EXPECT_EQ(failure(broken.redeemConnectCode("c", "v")), ZentoCreditsError::invalidGatewayURL());
    // This address parses but its scheme is not HTTP, which gives status 0 instead of an invalid
    // address.
    ZentoCreditsAccountManager notHTTP(home / "account", std::nullopt, "ftp://127.0.0.1", &client);
    EXPECT_EQ(failure(notHTTP.fetchProfile("t")), ZentoCreditsError::serverError(0, "No HTTP response"));

    // The body is 4,194,305 bytes, one more than 4 MiB. The client's own error comes through
    // without being wrapped in a ZentoCreditsError.
    peer->script("/v1/me", ScriptedReply::json(200, std::string(4 * 1024 * 1024 + 1, ' ')));
    try {
        runAwaitable(manager->fetchProfile("t"));
        FAIL() << "an oversized reply was accepted";
    } catch (const platform::HTTPClientError& error) {
        EXPECT_EQ(error.kind(), platform::HTTPClientError::Kind::bodyTooLarge);
    }
}

TEST_F(Gateway, SignOutWithTheGatewayOfflineStillForgetsTheToken) {
    signIn();
    // Destroying the peer leaves nobody to answer the logout call; signOut must still finish
    // without throwing.
    peer.reset();
    runAwaitable(manager->signOut());
    EXPECT_EQ(runAwaitable(manager->savedToken()), std::nullopt);
    EXPECT_EQ(zentotest::readFile(home / "account" / "account.json"), "{}\n");
}

TEST_F(Gateway, AWaitForTheGatewayLetsOtherOperationsRun) {
    signIn();
    ScriptedReply slow = ScriptedReply::json(200, "");
    slow.body = {{"{}", std::chrono::milliseconds(1500)}};
    peer->script("/v1/me", slow);

    // Both coroutines share this one context, run by a single thread, so a fetch that blocked
    // would also hold up the token read.
    asio::io_context io;
    bool fetched = false;
    // Stays empty if the reader never gets that far, which the final comparison with false also
    // catches.
    std::optional<bool> fetchDoneWhenTokenRead;
    asio::co_spawn(io, manager->fetchProfile(), [&](std::exception_ptr error, auto) {
        EXPECT_FALSE(error);
        fetched = true;
    });
    // The coroutine uses the lambda's captures, so the lambda must be a named object that outlives
    // io.run().
    auto reader = [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        // Polls until the request has arrived, so the token is read while the 1.5 second reply is
        // still pending.
        while (peer->requests().empty()) {
            timer.expires_after(std::chrono::milliseconds(10));
            co_await timer.async_wait(asio::use_awaitable);
        }
        EXPECT_EQ(co_await manager->savedToken(), "tok");
        fetchDoneWhenTokenRead = fetched;
    };
    asio::co_spawn(io, reader(), asio::detached);
    io.run();
    EXPECT_TRUE(fetched);
    EXPECT_EQ(fetchDoneWhenTokenRead, false);
}
