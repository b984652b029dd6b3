/*
 * Drives the AI client's one-shot and streaming calls over real loopback HTTP and checks both what
 * the caller gets back and what was sent. A test scripts a reply for a path on the peer, runs the
 * call to its end, then reads the outcome and the peer's recorded requests. The script must be in
 * place before the call, and the recordings and reported balances pile up within a test, so later
 * counts build on earlier steps. Three further tests call the client's static parsers directly
 * with tables of bodies and headers. Table rows carry a label or body that is printed when a check
 * fails.
 */
#include "AIClientTestSupport.hpp"

#include "Platform/HTTPClient.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

using nlohmann::json;
using zentokit::ZentoAIClient;
using zentokit::ZentoAIClientError;
using zentokit::ZentoAIConfig;
using zentokit::ZentoAIProvider;
using zentotest::completeOnce;
using zentotest::drain;
using zentotest::Outcome;
using zentotest::runAwaitable;
using zentotest::ScriptedReply;

namespace {

// The content is padded on purpose: tests that expect "hello" also prove that the client trims a
// one-shot reply.
constexpr const char* kChatReply = R"({"choices": [{"message": {"role": "assistant", "content": " hello \n"}}]})";
// Two server-sent events, each closed by a blank line. The second is the end marker, which must
// not show up as a piece of text.
constexpr const char* kSSEDone = "data: {\"choices\": [{\"delta\": {\"content\": \"ok\"}}]}\n\ndata: [DONE]\n\n";
// One line of newline-delimited JSON that carries both the last text and the end flag, so the text
// must be delivered before the stream is closed.
constexpr const char* kOllamaDone = "{\"message\": {\"content\": \"ok\"}, \"done\": true}\n";

using LiveBalance = ZentoAIClient::LiveBalance;

class AIClient : public zentotest::AIClientFixture {
protected:
    // Runs a one-shot call to completion and folds reply or error into one Outcome. Leaving out
    // the key means the caller has none, which is different from passing a blank one, though the
    // client must treat both as no key.
    Outcome complete(const ZentoAIConfig& config, std::optional<std::string> key = std::nullopt) {
        return runAwaitable(completeOnce(client.complete("sys", "usr", config, std::move(key))));
    }
};

std::optional<std::string> header(const zentotest::RecordedRequest& request, const char* name) {
    return platform::headerValue(request.headers, name);
}

} // namespace

TEST_F(AIClient, RequestsPerProviderAndForm) {
    // These JSON replies serve the one-shot rows. A stream row later scripts its own reply on the
    // same path and nothing puts the JSON back, so in the table the one-shot row of a path has to
    // come before its stream row.
    peer.script(zentotest::kOllamaPath, ScriptedReply::json(200, R"({"message": {"content": "ok"}})"));
    peer.script(zentotest::kOpenAIPath, ScriptedReply::json(200, kChatReply));
    peer.script(zentotest::kGatewayPath, ScriptedReply::json(200, kChatReply));
    // Saved for the whole test, so the row with the key "mine" also proves that a caller's key is
    // preferred to the saved token, and the OpenAI rows that the token stays out of their
    // requests.
    saveToken("saved-token");

    struct Case {
        const char* label;
        ZentoAIProvider provider;
        const char* path;
        bool stream;
        std::optional<std::string> key;
        // No value means that the header must be absent, not that it goes unchecked.
        std::optional<std::string> authorization;
        // No value means the body must have no "stream" member at all. Ollama streams unless told
        // otherwise, so its one-shot row expects an explicit false where the other providers leave
        // the member out.
        std::optional<bool> streamMember;
    };
    const Case cases[] = {
        {"ollama one-shot ignores a key", ZentoAIProvider::ollamaLocal, zentotest::kOllamaPath, false, "k", std::nullopt,
         false},
        {"ollama stream", ZentoAIProvider::ollamaLocal, zentotest::kOllamaPath, true, std::nullopt, std::nullopt, true},
        {"openAI one-shot, key trimmed", ZentoAIProvider::openAI, zentotest::kOpenAIPath, false, " sk-1 \n",
         "Bearer sk-1", std::nullopt},
        {"openAI stream", ZentoAIProvider::openAI, zentotest::kOpenAIPath, true, "sk-1", "Bearer sk-1", true},
        {"gateway one-shot, caller key", ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath, false, "mine",
         "Bearer mine", std::nullopt},
        {"gateway stream, blank key: saved token", ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath, true,
         " \t ", "Bearer saved-token", true},
    };
    for (const auto& c : cases) {
        const auto config = this->config(c.provider, c.path);
        if (c.stream) {
            if (c.provider == ZentoAIProvider::ollamaLocal) {
                peer.script(c.path, ScriptedReply::text(200, kOllamaDone, "application/x-ndjson"));
            } else {
                peer.script(c.path, ScriptedReply::text(200, kSSEDone, "text/event-stream"));
            }
            const Outcome outcome = runAwaitable(drain(client.completeStreaming("sys", "usr", config, c.key)));
            EXPECT_FALSE(outcome.error) << c.label;
            // Exactly one piece is expected: neither the "[DONE]" event nor the "done" flag may
            // add an empty one.
            EXPECT_EQ(outcome.pieces, std::vector<std::string>{"ok"}) << c.label;
        } else {
            const Outcome outcome = complete(config, c.key);
            EXPECT_FALSE(outcome.error) << c.label;
            EXPECT_EQ(outcome.reply, c.provider == ZentoAIProvider::ollamaLocal ? "ok" : "hello") << c.label;
        }
        const auto requests = peer.requests();
        // A fatal check, because back() on an empty list is undefined. The last recorded request
        // is the one this row just made.
        ASSERT_FALSE(requests.empty());
        const auto& request = requests.back();
        SCOPED_TRACE(c.label);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(header(request, "Content-Type"), "application/json");
        // Only the providers that answer with server-sent events are asked for that type. Ollama
        // streams JSON lines, so its request must carry no Accept header even when streaming.
        const bool eventStream = c.stream && c.provider != ZentoAIProvider::ollamaLocal;
        EXPECT_EQ(header(request, "Accept"), eventStream ? std::optional<std::string>("text/event-stream") : std::nullopt);
        EXPECT_EQ(header(request, "Authorization"), c.authorization);
        // The app header belongs to the gateway alone; the other providers must not receive it.
        EXPECT_EQ(header(request, "X-Tarvix-App"),
                  c.provider == ZentoAIProvider::kelvaneCredits
                      ? std::optional(zentokit::ZentoCreditsAccountManager::currentAppHeader())
                      : std::nullopt);
        // The nested braces build an array of two message objects, system first. The whole body is
        // compared further down, so a surplus member fails the test just as a missing one does.
        json expected = {{"model", "model-x"},
                         {"messages", {{{"role", "system"}, {"content", "sys"}}, {{"role", "user"}, {"content", "usr"}}}}};
        if (c.streamMember) {
            expected["stream"] = *c.streamMember;
        }
        EXPECT_EQ(json::parse(request.body), expected);
        EXPECT_EQ(request.body.find('\n'), std::string::npos); // compact
    }
}

// The refused rows run first, while no token is saved. Saving the token any earlier would give the
// gateway row with a blank key a credential, and it would no longer fail.
TEST_F(AIClient, CredentialRulesSendNothingWithoutOne) {
    // A second peer on its own port, and so a different origin from the gateway although the host
    // is the same.
    zentotest::LoopbackHTTPPeer foreign;
    foreign.script(zentotest::kGatewayPath, ScriptedReply::json(200, kChatReply));
    peer.script(zentotest::kGatewayPath, ScriptedReply::json(200, kChatReply));
    const auto foreignGateway =
        ZentoAIConfig::make(ZentoAIProvider::kelvaneCredits, foreign.baseURL() + zentotest::kGatewayPath);
    // Made without an endpoint to get the provider's default. The check below makes sure that this
    // default leads to the local peer before any request depends on it.
    const auto gateway = ZentoAIConfig::make(ZentoAIProvider::kelvaneCredits);
    ASSERT_EQ(gateway.endpointURL, peer.baseURL() + zentotest::kGatewayPath);

    struct Case {
        const char* label;
        ZentoAIConfig config;
        std::optional<std::string> key;
        ZentoAIClientError expected;
    };
    const Case refused[] = {
        {"openAI without a key", config(ZentoAIProvider::openAI, zentotest::kOpenAIPath), std::nullopt,
         ZentoAIClientError::missingAPIKey()},
        {"openAI with a blank key", config(ZentoAIProvider::openAI, zentotest::kOpenAIPath), " \n\t",
         ZentoAIClientError::missingAPIKey()},
        {"gateway without a key or token", gateway, "  ", ZentoAIClientError::missingAPIKey()},
        {"empty endpoint", ZentoAIConfig::make(ZentoAIProvider::openAI, "", "m"), "k",
         ZentoAIClientError::invalidEndpoint()},
        {"no scheme", ZentoAIConfig::make(ZentoAIProvider::openAI, "127.0.0.1/v1", "m"), "k",
         ZentoAIClientError::invalidEndpoint()},
        {"no host", ZentoAIConfig::make(ZentoAIProvider::ollamaLocal, "file:///etc/passwd", "m"), std::nullopt,
         ZentoAIClientError::invalidEndpoint()},
        {"not HTTP", ZentoAIConfig::make(ZentoAIProvider::openAI, "ftp://127.0.0.1:" + std::to_string(peer.port()) + "/x", "m"),
         "k", ZentoAIClientError::emptyResponse()},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(complete(c.config, c.key).errorAs<ZentoAIClientError>(), c.expected) << c.label;
        // Streaming must refuse for the same reason as the one-shot call, and without handing out
        // a piece first.
        const Outcome streamed = runAwaitable(drain(client.completeStreaming("s", "u", c.config, c.key)));
        EXPECT_EQ(streamed.errorAs<ZentoAIClientError>(), c.expected) << c.label;
        EXPECT_TRUE(streamed.pieces.empty()) << c.label;
    }
    // Counts connections rather than requests, so even opening a socket before the credential
    // check would fail here.
    EXPECT_EQ(peer.connectionCount(), 0u);

    // The saved token goes to the gateway's own origin, and nowhere else: the
    // user is told where it went and where it may go.
    saveToken("saved");
    // The origin that was asked for comes first and the gateway's origin second. Both are given
    // without a path, since the rule compares origins.
    const auto notForEndpoint =
        ZentoAIClientError::accountTokenNotForEndpoint(foreign.baseURL(), peer.baseURL());
    EXPECT_EQ(complete(foreignGateway).errorAs<ZentoAIClientError>(), notForEndpoint);
    EXPECT_EQ(runAwaitable(drain(client.completeStreaming("s", "u", foreignGateway, std::nullopt)))
                  .errorAs<ZentoAIClientError>(),
              notForEndpoint);
    EXPECT_EQ(foreign.connectionCount(), 0u);
    EXPECT_EQ(notForEndpoint.localizedDescription(zentokit::ZentoLanguage::en),
              "Your Kelvane credit token is sent only to the Kelvane gateway (" + peer.baseURL() +
                  "), and this endpoint is " + foreign.baseURL() + ". Use the gateway's endpoint, or enter an API key "
                  "for " + foreign.baseURL() + ".");
    // Every endpoint of the gateway's origin gets it, whatever its path and query.
    for (const std::string& endpoint : {gateway.endpointURL, peer.baseURL() + zentotest::kOpenAIPath + "?v=2"}) {
        // Needed by the second endpoint of the loop, which is on the gateway's origin but under
        // another path and with a query. The gateway path was scripted at the start of the test.
        peer.script(zentotest::kOpenAIPath, ScriptedReply::json(200, kChatReply));
        EXPECT_EQ(complete(ZentoAIConfig::make(ZentoAIProvider::kelvaneCredits, endpoint, "m")).reply, "hello")
            << endpoint;
        ASSERT_FALSE(peer.requests().empty());
        EXPECT_EQ(header(peer.requests().back(), "Authorization"), "Bearer saved") << endpoint;
    }
    // A key the caller passes goes where the caller points it.
    EXPECT_EQ(complete(foreignGateway, "own").reply, "hello");
    // Exactly one request: the two refused calls above left nothing at the foreign peer, so index
    // 0 is the call with the caller's own key.
    ASSERT_EQ(foreign.requests().size(), 1u);
    EXPECT_EQ(header(foreign.requests()[0], "Authorization"), "Bearer own");
}

// Checks how a status and a body become one error. Status 402 splits into a spent app budget and
// missing credits; the other statuses here stay HTTP errors with the best text found in the body.
TEST(AIClientErrors, ParseHTTPError) {
    std::string marks;
    for (int i = 0; i < 350; ++i) {
        // The letter e followed by a combining acute accent: three bytes and two code points, but
        // one character to a reader.
        marks += "e\xCC\x81";
    }
    struct Case {
        const char* label;
        int status;
        std::string body;
        ZentoAIClientError expected;
    };
    // The budget marker is matched in any letter case, as a code or inside plain text. For other
    // errors a message is preferred to a code and a code to a type, passing over empty or non-text
    // values: with code 42 and message 7 the text is "overloaded". Bytes that are not UTF-8 give
    // an empty text. In the last row 350 accented letters take 1050 bytes and the cut keeps 300 of
    // them, 900 bytes, so the limit counts whole characters and never splits one.
    const Case cases[] = {
        {"402 budget code in capitals", 402,
         R"({"error": {"code": "APP_BUDGET_EXCEEDED", "app": "Pixa", "message": "daily cap"}})",
         ZentoAIClientError::appBudgetExceeded("Pixa", "daily cap")},
        {"402 top-level members win", 402, R"({"error": "app_budget_exceeded", "app": "A", "message": "m"})",
         ZentoAIClientError::appBudgetExceeded("A", "m")},
        {"402 plain text marker", 402, "Budget: App_Budget_Exceeded for this app",
         ZentoAIClientError::appBudgetExceeded(std::nullopt, std::nullopt)},
        {"402 other", 402, R"({"error": {"code": "payment_required", "message": "top up"}})",
         ZentoAIClientError::insufficientCredits("top up")},
        {"402 empty", 402, "", ZentoAIClientError::insufficientCredits(std::nullopt)},
        {"429 error text", 429, R"({"error": "rate_limited"})", ZentoAIClientError::httpError(429, "rate_limited")},
        {"500 empty", 500, "", ZentoAIClientError::httpError(500, "")},
        {"401 message", 401, R"({"error": {"message": "bad key", "type": "auth"}})",
         ZentoAIClientError::httpError(401, "bad key")},
        {"code from type", 400, R"({"error": {"type": "invalid_request"}})",
         ZentoAIClientError::httpError(400, "invalid_request")},
        {"non-text candidates passed over", 503, R"({"error": {"code": 42, "type": "overloaded"}, "message": 7})",
         ZentoAIClientError::httpError(503, "overloaded")},
        {"empty message falls to the code", 400, R"({"message": "", "code": "bad_model"})",
         ZentoAIClientError::httpError(400, "bad_model")},
        {"plain text trimmed", 418, "  I'm a teapot \n", ZentoAIClientError::httpError(418, "I'm a teapot")},
        {"not UTF-8", 500, "\xFF\xFE oops", ZentoAIClientError::httpError(500, "")},
        {"cut to 300 characters", 500, marks, ZentoAIClientError::httpError(500, marks.substr(0, 900))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoAIClient::parseHTTPError(c.status, c.body), c.expected) << c.label;
    }
}

TEST(AIClientReplies, ContentShapes) {
    struct Case {
        const char* body;
        // An empty string means that content was found but blank; no value means that no usable
        // content was found in any place.
        std::optional<std::string> content;
    };
    // The places are tried in order: first choice, top-level message, then "response". A blank
    // string in the first choice ends the search and gives "", even with a "response" present,
    // whereas a list without text, a null or a number moves on to the next place. List parts are
    // joined by a newline and then trimmed, so " a" and "b " give "a\nb"; a part needs no "type"
    // as long as it has text.
    const Case cases[] = {
        {R"({"choices": [{"message": {"content": "  hi \n"}}]})", "hi"},
        {R"({"choices": [{"message": {"content": "   "}}], "response": "r"})", ""},
        {R"({"choices": [{"message": {"content": [{"type": "text", "text": " a"}, {"type": "image"}, {"text": "b "}]}}]})",
         "a\nb"},
        {R"({"choices": [{"message": {"content": [{"text": ""}, {"type": "x"}]}}], "message": {"content": " m "}})", "m"},
        {R"({"choices": [{"message": {"content": []}}], "response": " r "})", "r"},
        {R"({"choices": [], "message": {"content": "m"}})", "m"},
        {R"({"choices": [{"message": {"content": null}}], "message": {"content": 5}, "response": "r"})", "r"},
        {R"({"message": "text", "response": 3})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoAIClient::extractNonStreamingContent(json::parse(c.body)), c.content) << c.body;
    }
}

// Each of the two figures is looked up on its own, first in the body and then in the headers, so
// one balance can mix both sources.
TEST(AIClientReplies, BillingValues) {
    struct Case {
        const char* label;
        std::optional<std::string> body;
        platform::HTTPHeaders headers;
        LiveBalance expected;
    };
    // In the first row 1.5 from the body beats the header's 9, while the credits, absent from the
    // body, come from the header's 900. Header names match in any letter case. Micros are divided
    // by a million, 2500000 giving 2.5, and are used when the dollar value is missing or
    // unreadable. "1e999" overflows a double and "12abc" has trailing text, so neither counts as a
    // figure.
    const Case cases[] = {
        {"body wins per value", R"({"kelvane_billing": {"available_usd": 1.5}})",
         {{"x-tarvix-available-usd", "9"}, {"X-TARVIX-CREDITS-AVAILABLE", "900"}}, {1.5, 900}},
        {"micros", R"({"kelvane_billing": {"available_micros": 2500000, "credits_available": "2500"}})", {}, {2.5, 2500}},
        {"text usd that is no number falls to micros", R"({"kelvane_billing": {"available_usd": "abc", "available_micros": "1000000"}})",
         {}, {1.0, std::nullopt}},
        {"header blanks", std::nullopt, {{"X-Tarvix-Available-Usd", " 3.25 "}, {"X-Tarvix-Credits-Available", "+12"}},
         {3.25, 12}},
        {"not finite, not numbers", R"({"kelvane_billing": {"available_usd": "NaN", "credits_available": "Infinity"}})",
         {{"X-Tarvix-Available-Usd", "1e999"}, {"X-Tarvix-Credits-Available", "12abc"}}, {}},
        {"booleans and objects", R"({"kelvane_billing": {"available_usd": true, "credits_available": {}}})", {}, {}},
        {"billing not an object", R"({"kelvane_billing": 5})", {}, {}},
    };
    for (const auto& c : cases) {
        // Without a body the parser gets a null pointer, not a JSON null, as the next line shows.
        // That is the form for a reply of which only the headers are known.
        const json object = c.body ? json::parse(*c.body) : json();
        EXPECT_EQ(ZentoAIClient::extractBillingBalance(&c.headers, c.body ? &object : nullptr), c.expected) << c.label;
    }
    EXPECT_EQ(ZentoAIClient::parseFiniteDouble(nullptr), std::nullopt);
    // A JSON string, not a number: sign, fraction and exponent are read from text, and -0.5 times
    // 10 gives -5.
    const json negative = "-0.5e1";
    EXPECT_EQ(ZentoAIClient::parseFiniteDouble(&negative), -5.0);
}

TEST_F(AIClient, GatewayRepliesReportTheirBalance) {
    const auto gateway = config(ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath);
    // Dollars come in the body as micros and credits in a header, so the single report expected
    // below proves that both sources are merged before the callback runs.
    ScriptedReply billed = ScriptedReply::json(
        200, R"({"choices": [{"message": {"content": "hi"}}], "kelvane_billing": {"available_micros": 2500000}})");
    billed.headers.push_back({"X-Tarvix-Credits-Available", " 2500 "});
    peer.script(zentotest::kGatewayPath, billed);
    EXPECT_EQ(complete(gateway, "k").reply, "hi");
    EXPECT_EQ(reported(), (std::vector<LiveBalance>{{2.5, 2500}}));

    // Reported even though the reply then has no content.
    ScriptedReply empty = ScriptedReply::json(200, R"({"error": {"message": "nothing"}})");
    // The body holds no billing object, so this header is the only source of a figure for the
    // second report.
    empty.headers.push_back({"X-Tarvix-Available-Usd", "1"});
    peer.script(zentotest::kGatewayPath, empty);
    EXPECT_EQ(complete(gateway, "k").errorAs<ZentoAIClientError>(), ZentoAIClientError::emptyResponse());
    // The list grows over the whole test. It goes from one to two here and must still be two at
    // the end, after three more calls.
    EXPECT_EQ(reported().size(), 2u);

    // Nothing without a figure, nothing for a failed status, nothing for other providers.
    peer.script(zentotest::kGatewayPath, ScriptedReply::json(200, kChatReply));
    EXPECT_EQ(complete(gateway, "k").reply, "hello");
    ScriptedReply failed = ScriptedReply::json(500, "");
    failed.headers.push_back({"X-Tarvix-Available-Usd", "1"});
    peer.script(zentotest::kGatewayPath, failed);
    EXPECT_EQ(complete(gateway, "k").errorAs<ZentoAIClientError>(), ZentoAIClientError::httpError(500, ""));
    // The same billed reply that was reported for the gateway, now served to another provider: the
    // provider decides, not the presence of figures.
    peer.script(zentotest::kOpenAIPath, billed);
    EXPECT_EQ(complete(config(ZentoAIProvider::openAI, zentotest::kOpenAIPath), "k").reply, "hi");
    EXPECT_EQ(reported().size(), 2u);
}

TEST_F(AIClient, WithoutACallbackTheSharedStoreTakesTheBalance) {
    // A null callback sends the balance to the shared account store instead. This client is
    // separate from the fixture's, whose callback must therefore stay silent.
    ZentoAIClient storeClient(nullptr, manager);
    ScriptedReply billed = ScriptedReply::json(200, R"({"kelvane_billing": {"available_usd": 4}})");
    peer.script(zentotest::kGatewayPath, billed);
    const Outcome outcome = zentotest::whileDrivingMain(
        completeOnce(storeClient.complete("s", "u", config(ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath), "k")));
    // The scripted reply has a balance but no content, so the call fails and the store must be
    // updated all the same.
    EXPECT_EQ(outcome.errorAs<ZentoAIClientError>(), ZentoAIClientError::emptyResponse());
    // The store was updated before the call returned.
    auto& store = zentokit::ZentoCreditsAccountStore::shared();
    // Fatal, because the next line reads through the profile. The store keeps micros: 4 dollars
    // become 4,000,000.
    ASSERT_TRUE(store.profile.get());
    EXPECT_EQ(store.profile->value().availableMicros, 4'000'000);
    EXPECT_TRUE(reported().empty());
}

TEST_F(AIClient, OneShotBodiesAreBounded) {
    // One byte above the limit, the smallest body that must be refused.
    peer.script(zentotest::kOpenAIPath,
                ScriptedReply::json(200, std::string(ZentoAIClient::maxReplyBytes + 1, ' ')));
    const Outcome outcome = complete(config(ZentoAIProvider::openAI, zentotest::kOpenAIPath), "k");
    // The transport's own error type has to reach the caller, not be turned into a client error
    // such as an empty response.
    const auto error = outcome.errorAs<platform::HTTPClientError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), platform::HTTPClientError::Kind::bodyTooLarge);
}
