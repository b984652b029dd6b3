/*
 * Scripts event streams, Ollama lines, error replies and stalled connections on a loopback peer,
 * and checks which pieces, errors and balance reports come out of the client's streaming call. The
 * line reader is tested alone first, because the other results rest on how it splits the bytes.
 * Most tests then go through the fixture's stream(), which drains a whole answer into one outcome.
 * Those about pace or cancellation hold the stream themselves and call next(). Reported balances
 * gather in one list per test, so later checks see the earlier entries too.
 */
#include "AIClientTestSupport.hpp"

#include "Platform/HTTPClient.hpp"
#include "ZentoKit/Cloud/ZentoAIStreamLineReader.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

using namespace std::chrono_literals;
using zentokit::ZentoAIClient;
using zentokit::ZentoAIClientError;
using zentokit::ZentoAIProvider;
using zentokit::ZentoAIStreamLineReader;
using zentotest::drain;
using zentotest::Outcome;
using zentotest::runAwaitable;
using zentotest::ScriptedReply;

namespace {

using LiveBalance = ZentoAIClient::LiveBalance;
using Pieces = std::vector<std::string>;

// Every kind of line a server-sent event stream may hold.
const std::string kEventScript =
    ": keep-alive comment\n"
    "event: message\n"
    "id: 7\n"
    "retry: 100\n"
    "data:\n"
    "data: {\"choices\": [{\"delta\": {\"content\": \" H\xC3\xA9ll\xC3\xB6 \"}}]}\n"
    "\n"
    "   {\"choices\": [{\"delta\": {\"content\": \"\xF0\x9F\x98\x80 \"}}]}\r\n"
    "data: {\"choices\": [{\"delta\": {\"content\": \"\"}}]}\n"
    "data: {\"choices\": [{\"delta\": {\"content\": [{\"text\": \"A\"}, {\"type\": \"x\"}, {\"text\": \"B\"}]}}]}\n"
    "data: {\"choices\": [{\"delta\": {\"content\": \"cr\"}}]}\r"
    "data: {\"choices\": [{\"delta\": {\"content\": \"crlf\"}}]}\r\n"
    "data: {\"choices\": [{\"delta\": {\"content\": [{\"text\": \"\"}]}, \"message\": {\"content\": \"skipped\"}}]}\n"
    "data: {\"choices\": [{\"delta\": {\"role\": \"assistant\"}, \"message\": {\"content\": \"M\"}}]}\n"
    "data: {\"choices\": [{\"text\": \"T\"}]}\n"
    "data: {\"choices\": [{\"text\": 5}]}\n"
    "data: {\"error\": \"\"}\n"
    "data: not json\n"
    "data: [1, 2]\n"
    "plain words\n"
    "data: [DONE]\n"
    "data: {\"choices\": [{\"delta\": {\"content\": \"after the end\"}}]}\n";
// The order follows the script. Blanks inside a piece are kept, and the second piece comes from a
// line without the "data:" prefix. "AB" joins the text parts of one event. An event whose delta
// has content, even empty, gives nothing from its message, so "skipped" is absent, while "M" and
// "T" come from events without delta content. Lines that are not JSON objects give nothing, nor
// does anything after [DONE].
const Pieces kEventPieces = {" H\xC3\xA9ll\xC3\xB6 ", "\xF0\x9F\x98\x80 ", "AB", "cr", "crlf", "M", "T"};

const std::string kOllamaScript = "{\"message\": {\"role\": \"assistant\", \"content\": \"Hi\"}, \"done\": false}\n"
                                  "not json\n"
                                  "[1]\n"
                                  "\n"
                                  "{\"response\": \" th\xC3\xABre\"}\n"
                                  "{\"message\": {\"content\": \"\"}}\n"
                                  "{\"message\": {\"content\": \"!\"}, \"done\": true}\n"
                                  "{\"message\": {\"content\": \"after done\"}}\n";
// The text may stand in message.content or in response. The line that says done still gives its
// own piece, "!", but the line after it is not used. Lines that are not JSON objects are passed
// over.
const Pieces kOllamaPieces = {"Hi", " th\xC3\xABre", "!"};

ScriptedReply streamReply(const std::string& body, bool oneBytePerChunk = false) {
    ScriptedReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.chunked = true;
    // One byte per chunk cuts every UTF-8 character of several bytes and every CR LF pair, so a
    // decoder that treats chunks as whole text would show it.
    if (oneBytePerChunk) {
        for (char c : body) {
            reply.body.push_back({std::string(1, c), 1ms});
        }
    } else {
        reply.body = {{body, {}}};
    }
    return reply;
}

class AIStreaming : public zentotest::AIClientFixture {
protected:
    // Starts the call and collects its pieces until the end or an error. An error is returned in
    // the outcome, not thrown, so tests can check the pieces that came before it.
    Outcome stream(ZentoAIProvider provider, const char* path, std::optional<std::string> key = "k") {
        return runAwaitable(drain(client.completeStreaming("s", "u", config(provider, path), std::move(key))));
    }
};

} // namespace

TEST(AIStreamLines, SplitAtLineEndsWhereverTheChunksEnd) {
    // LF, CR LF and a bare CR each end one line, also when a CR LF is cut
    // between two chunks.
    const std::string body = "one\r\ntwo\rthree\n\n\xC3\xA7\xFF\r\r\nlast";
    // The byte FF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. After it come CR
    // and CR LF: the first ends that line, the second ends an empty one.
    const std::vector<std::string> expected = {"one", "two", "three", "", "\xC3\xA7\xEF\xBF\xBD", "", "last"};
    // With size 2 the chunks begin "on", "e\r", "\nt": the LF arrives apart from its CR and must
    // not add an empty line after "one".
    for (std::size_t size : {body.size(), std::size_t(1), std::size_t(2), std::size_t(5)}) {
        ZentoAIStreamLineReader reader;
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < body.size(); at += size) {
            reader.append(std::string_view(body).substr(at, size));
            while (auto line = reader.nextLine()) {
                lines.push_back(*line);
            }
        }
        // The text after the last line end is handed out only here, since until then more of the
        // line could still come.
        if (auto last = reader.finish()) {
            lines.push_back(*last);
        }
        EXPECT_EQ(lines, expected) << "chunks of " << size;
    }

    // With a limit of 8, a line of exactly 8 bytes passes. The next one stands at 3 bytes and
    // grows to 9 without an end, so the limit applies to an unfinished line as well.
    ZentoAIStreamLineReader bounded(8);
    bounded.append("12345678\n123");
    EXPECT_EQ(bounded.nextLine(), "12345678");
    bounded.append("456789");
    EXPECT_THROW(bounded.nextLine(), platform::HTTPClientError);
}

TEST_F(AIStreaming, ServerSentEventsGiveTheirPiecesAsSent) {
    for (bool oneByte : {false, true}) {
        SCOPED_TRACE(oneByte ? "one byte per chunk" : "whole body");
        peer.script(zentotest::kOpenAIPath, streamReply(kEventScript, oneByte));
        const Outcome outcome = stream(ZentoAIProvider::openAI, zentotest::kOpenAIPath);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.pieces, kEventPieces);
    }
}

TEST_F(AIStreaming, OllamaLinesEndWithDone) {
    for (bool oneByte : {false, true}) {
        SCOPED_TRACE(oneByte ? "one byte per chunk" : "whole body");
        peer.script(zentotest::kOllamaPath, streamReply(kOllamaScript, oneByte));
        const Outcome outcome = stream(ZentoAIProvider::ollamaLocal, zentotest::kOllamaPath, std::nullopt);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.pieces, kOllamaPieces);
    }
}

TEST_F(AIStreaming, ErrorRepliesEndTheStream) {
    const std::string marker = "app_budget_exceeded";
    struct Case {
        const char* label;
        ZentoAIProvider provider;
        const char* path;
        int status;
        std::string body;
        ZentoAIClientError expected;
    };
    // The marker is 19 bytes long. Placed at 8000 it ends at 8019, inside the first 8,192 bytes,
    // and is found even though the body is not JSON. Placed at 8200 it lies beyond them, and the
    // same 402 is read as missing credits. Both bodies are 10,000 bytes long.
    const Case cases[] = {
        {"401 JSON", ZentoAIProvider::openAI, zentotest::kOpenAIPath, 401,
         R"({"error": {"message": "Incorrect API key", "type": "invalid_request_error"}})",
         ZentoAIClientError::httpError(401, "Incorrect API key")},
        {"402 budget", ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath, 402,
         R"({"error": {"code": "app_budget_exceeded", "app": "Pixa"}})",
         ZentoAIClientError::appBudgetExceeded("Pixa", std::nullopt)},
        {"402 credits", ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath, 402, R"({"message": "top up"})",
         ZentoAIClientError::insufficientCredits("top up")},
        {"marker within the first 8,192 bytes", ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath, 402,
         std::string(8000, 'x') + marker + std::string(10000 - 8000 - marker.size(), 'y'),
         ZentoAIClientError::appBudgetExceeded(std::nullopt, std::nullopt)},
        {"marker after byte 8,192", ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath, 402,
         std::string(8200, 'x') + marker + std::string(10000 - 8200 - marker.size(), 'y'),
         ZentoAIClientError::insufficientCredits(std::nullopt)},
    };
    for (const auto& c : cases) {
        ScriptedReply reply = ScriptedReply::json(c.status, c.body);
        // Each error reply carries a balance header, so the empty list at the end shows that a
        // failed call reports none.
        reply.headers.push_back({"X-Tarvix-Available-Usd", "3"});
        peer.script(c.path, reply);
        const Outcome outcome = stream(c.provider, c.path);
        EXPECT_EQ(outcome.errorAs<ZentoAIClientError>(), c.expected) << c.label;
        EXPECT_TRUE(outcome.pieces.empty()) << c.label;
    }
    EXPECT_TRUE(reported().empty());
}

TEST_F(AIStreaming, GatewayBalancesAreReportedOnceBeforeTheEnd) {
    // From events: the last present value of each kind.
    ScriptedReply events = streamReply(
        "data: {\"choices\": [{\"delta\": {\"content\": \"a\"}}], \"kelvane_billing\": {\"available_usd\": 6}}\n"
        "data: {\"choices\": [{\"delta\": {\"content\": \"b\"}}], \"kelvane_billing\": {\"credits_available\": 600, "
        "\"available_usd\": \"x\"}}\n"
        "data: {\"kelvane_billing\": {\"available_micros\": 5500000}}\n"
        "data: {\"choices\": [{\"delta\": {\"content\": \"c\"}}]}\n"
        "data: [DONE]\n");
    // Differs from the amounts in the events, to show that those win over the header.
    events.headers.push_back({"X-Tarvix-Available-Usd", "7"});
    peer.script(zentotest::kGatewayPath, events);
    Outcome outcome = stream(ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.pieces, (Pieces{"a", "b", "c"}));
    // The dollar amount goes from 6 to 5.5: the "x" in the second event is no number and changes
    // nothing, and the third gives 5,500,000 micros. The 600 credits of the second event stay, as
    // no later one names them. All of it makes one report.
    EXPECT_EQ(reported(), (std::vector<LiveBalance>{{5.5, 600}}));

    // From the headers alone when no event carries a balance.
    ScriptedReply headersOnly =
        streamReply("data: {\"choices\": [{\"delta\": {\"content\": \"a\"}}]}\ndata: [DONE]\n");
    // Header names match in any letter case, and blanks around the value are dropped.
    headersOnly.headers.push_back({"x-tarvix-available-usd", " 7 "});
    headersOnly.headers.push_back({"X-Tarvix-Credits-Available", "700"});
    peer.script(zentotest::kGatewayPath, headersOnly);
    outcome = stream(ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(reported(), (std::vector<LiveBalance>{{5.5, 600}, {7, 700}}));

    // Other providers report nothing.
    peer.script(zentotest::kOpenAIPath, events);
    EXPECT_FALSE(stream(ZentoAIProvider::openAI, zentotest::kOpenAIPath).error);
    EXPECT_EQ(reported().size(), 2u);
}

TEST_F(AIStreaming, AnErrorEventIsSkippedAndTheStreamGoesOn) {
    ScriptedReply reply = streamReply(
        "data: {\"choices\": [{\"delta\": {\"content\": \"partial\"}}]}\n"
        "data: {\"error\": {\"message\": \"upstream slow\", \"code\": \"slow\"}, "
        "\"kelvane_billing\": {\"available_usd\": 1}}\n"
        "data: {\"choices\": [{\"delta\": {\"content\": \" and the rest\"}}]}\n"
        "data: [DONE]\n");
    reply.headers.push_back({"X-Tarvix-Available-Usd", "2"});
    peer.script(zentotest::kGatewayPath, reply);
    const Outcome outcome = stream(ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.pieces, (Pieces{"partial", " and the rest"}));
    // The error event gives no piece and no failure, but its balance is still read: 1 from the
    // event wins over 2 from the header.
    EXPECT_EQ(reported(), (std::vector<LiveBalance>{{1, std::nullopt}}));
}

TEST_F(AIStreaming, AReplyWithoutItsEndMarkIsCut) {
    // Has no line end of its own: the first case sends it as it is, and its text must still arrive
    // when the reply just stops.
    const std::string piece = "data: {\"choices\": [{\"delta\": {\"content\": \"x\"}}]}";
    struct Case {
        const char* label;
        ZentoAIProvider provider;
        const char* path;
        std::string body;
        Pieces pieces;
        // The message of an error event seen before the cut, or nullopt if there was none. Such an
        // event matters only when the end mark is missing; with [DONE] after it the answer counts
        // as complete.
        std::optional<std::string> detail;
    };
    const Case cases[] = {
        {"events, last line without a break", ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath, piece, {"x"},
         std::nullopt},
        {"events after an error event", ZentoAIProvider::openAI, zentotest::kOpenAIPath,
         piece + "\ndata: {\"error\": {\"message\": \"upstream overloaded\"}}\n", {"x"}, "upstream overloaded"},
        {"no body at all", ZentoAIProvider::openAI, zentotest::kOpenAIPath, "", {}, std::nullopt},
        {"Ollama without done", ZentoAIProvider::ollamaLocal, zentotest::kOllamaPath,
         "{\"message\": {\"content\": \"Hi\"}, \"done\": false}\n", {"Hi"}, std::nullopt},
        {"Ollama error line", ZentoAIProvider::ollamaLocal, zentotest::kOllamaPath,
         "{\"error\": \"model 'x' not found\"}\n", {}, "model 'x' not found"},
    };
    for (const auto& c : cases) {
        ScriptedReply reply = streamReply(c.body);
        reply.headers.push_back({"X-Tarvix-Available-Usd", "2"});
        peer.script(c.path, reply);
        const Outcome outcome = stream(c.provider, c.path);
        EXPECT_EQ(outcome.pieces, c.pieces) << c.label;
        // The pieces received before the cut are delivered first; the error follows them and does
        // not replace them.
        const auto error = outcome.errorAs<ZentoAIClientError>();
        EXPECT_EQ(error, ZentoAIClientError::incompleteResponse(c.detail)) << c.label;
        if (error) {
            EXPECT_TRUE(error->localizedDescription(zentokit::ZentoLanguage::en)
                            .starts_with("The provider's answer was cut off before it was complete."))
                << c.label;
        }
    }
    // A cut reply is not a finished one: no balance is reported.
    EXPECT_TRUE(reported().empty());
}

TEST_F(AIStreaming, ASlowConsumerHoldsTheReplyBack) {
    // 20 MiB of pieces, more than the socket buffers, the transfer's own
    // buffer and the stream's queue hold together (about 5 MiB here).
    const std::string content(4096 - 64, 'p');
    const std::string line = "data: {\"choices\": [{\"delta\": {\"content\": \"" + content + "\"}}]}\n";
    // A line is 4,032 bytes of content in 48 bytes of JSON and prefix, 4,080 in all, so 20 MiB
    // hold 5,140 lines.
    const std::size_t count = 20 * 1024 * 1024 / line.size();
    ScriptedReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.chunked = true;
    std::string block;
    for (std::size_t i = 0; i < count; ++i) {
        block += line;
        // Lines are gathered into chunks of at least 256 KiB, 65 lines each. The second condition
        // sends the shorter rest after the last line.
        if (block.size() >= 256 * 1024 || i + 1 == count) {
            reply.body.push_back({std::exchange(block, {}), {}});
        }
    }
    reply.body.push_back({"data: [DONE]\n", {}});
    const std::size_t total = count * line.size();
    peer.script(zentotest::kOpenAIPath, reply);

    auto stream = client.completeStreaming("s", "u", config(ZentoAIProvider::openAI, zentotest::kOpenAIPath), "k");
    EXPECT_EQ(runAwaitable(stream.next()), content);
    // The consumer rests; the peer is soon held back and stays so.
    std::size_t written = peer.bodyBytesWritten();
    // The peer counts as held back once its byte count has stood still for five rounds of 100 ms
    // in a row. The limit of 100 rounds ends the wait after about ten seconds if it never does.
    for (int quietRounds = 0, rounds = 0; quietRounds < 5 && rounds < 100; ++rounds) {
        std::this_thread::sleep_for(100ms);
        const std::size_t now = peer.bodyBytesWritten();
        quietRounds = now == written ? quietRounds + 1 : 0;
        written = now;
    }
    // A client that read ahead without limit would have let the peer write everything by now.
    EXPECT_LT(written, total * 3 / 4);

    // Then every piece arrives, in order, and the reply ends normally.
    std::size_t received = 1;
    bool allEqual = true;
    // A named lambda, because its coroutine reaches the captures through the lambda object, which
    // therefore has to outlive the run.
    auto rest = [&]() -> asio::awaitable<void> {
        while (auto piece = co_await stream.next()) {
            ++received;
            allEqual = allEqual && *piece == content;
        }
    };
    runAwaitable(rest());
    EXPECT_EQ(received, count);
    EXPECT_TRUE(allEqual);
    // The peer got rid of every byte, so the pause delayed the reply and lost nothing.
    EXPECT_EQ(peer.bodyBytesWritten(), total + std::string("data: [DONE]\n").size());
}

TEST_F(AIStreaming, AnEndlessLineFailsTheStream) {
    peer.script(zentotest::kOpenAIPath,
                streamReply("data: " + std::string(ZentoAIStreamLineReader::defaultMaxLineBytes, 'a')));
    const auto error = stream(ZentoAIProvider::openAI, zentotest::kOpenAIPath).errorAs<platform::HTTPClientError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), platform::HTTPClientError::Kind::bodyTooLarge);
}

TEST_F(AIStreaming, KeepAliveCommentsAloneEndTheStreamWithTheTimeOut) {
    client.setStreamingTimeout(1500ms);
    const std::string content = "data: {\"choices\": [{\"delta\": {\"content\": \"x\"}}]}\n";

    // Content every half second between the pings keeps the stream going
    // well past the limit: only a silence that long counts.
    ScriptedReply lively;
    lively.headers = {{"Content-Type", "text/event-stream"}};
    lively.chunked = true;
    // Five rounds of five pings take about 2.5 s in all, longer than the limit of 1.5 s, but only
    // half a second passes between two pieces.
    for (int i = 0; i < 5; ++i) {
        for (int ping = 0; ping < 5; ++ping) {
            lively.body.push_back({": ping\n", 100ms});
        }
        lively.body.push_back({content, {}});
    }
    lively.body.push_back({"data: [DONE]\n", {}});
    peer.script(zentotest::kOpenAIPath, lively);
    const Outcome kept = stream(ZentoAIProvider::openAI, zentotest::kOpenAIPath);
    EXPECT_FALSE(kept.error);
    EXPECT_EQ(kept.pieces, Pieces(5, "x"));

    // Pings, event names, ids and retry times alone, for far longer than the
    // limit: the stream ends with the time-out while they still come, after
    // the one piece before them.
    const std::vector<std::string> silence = {": ping\n", "event: ping\n", "id: 8\n", "retry: 100\n"};
    ScriptedReply pings;
    pings.headers = {{"Content-Type", "text/event-stream"}};
    pings.chunked = true;
    pings.body.push_back({content, {}});
    std::size_t total = content.size() + std::string("data: [DONE]\n").size();
    // 400 lines at 50 ms each would last 20 s. The stream has to give up long before that,
    // although bytes keep arriving.
    for (int i = 0; i < 400; ++i) {
        const std::string& line = silence[i % silence.size()];
        pings.body.push_back({line, 50ms});
        total += line.size();
    }
    pings.body.push_back({"data: [DONE]\n", {}});
    peer.script(zentotest::kOpenAIPath, pings);
    // The count goes on from the lively reply, so only the difference belongs to this one.
    const std::size_t writtenBefore = peer.bodyBytesWritten();
    const Outcome outcome = stream(ZentoAIProvider::openAI, zentotest::kOpenAIPath);
    EXPECT_EQ(outcome.pieces, Pieces{"x"});
    const auto error = outcome.errorAs<platform::HTTPClientError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), platform::HTTPClientError::Kind::timedOut);
    // Fewer bytes than the whole reply: the client left while the peer was still sending.
    EXPECT_LT(peer.bodyBytesWritten() - writtenBefore, total);
    EXPECT_TRUE(peer.waitForAbandoned(1, 30s));
}

TEST_F(AIStreaming, AModelThatThinksLongerThanTheLimitStillAnswers) {
    // A reasoning model streams its thoughts, as events or lines without a
    // piece, for longer than the limit before the first word of its answer.
    client.setStreamingTimeout(800ms);
    struct Case {
        ZentoAIProvider provider;
        const char* path;
        std::string thought;
        std::string answer;
    };
    // Events with reasoning text, events with an empty list of choices, and Ollama lines with a
    // thought but empty content. None gives a piece, yet each is data and restarts the wait, which
    // pings and event names do not.
    const std::vector<Case> cases = {
        {ZentoAIProvider::openAI, zentotest::kOpenAIPath,
         "data: {\"choices\": [{\"delta\": {\"reasoning_content\": \"hmm\"}}]}\n",
         "data: {\"choices\": [{\"delta\": {\"content\": \"42\"}}]}\ndata: [DONE]\n"},
        {ZentoAIProvider::openAI, zentotest::kOpenAIPath, "data: {\"choices\": []}\n",
         "data: {\"choices\": [{\"delta\": {\"content\": \"42\"}}]}\ndata: [DONE]\n"},
        {ZentoAIProvider::ollamaLocal, zentotest::kOllamaPath,
         "{\"message\": {\"role\": \"assistant\", \"content\": \"\", \"thinking\": \"hmm\"}, \"done\": false}\n",
         "{\"message\": {\"content\": \"42\"}, \"done\": true}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thought);
        ScriptedReply reply;
        reply.headers = {{"Content-Type", "text/event-stream"}};
        reply.chunked = true;
        // Twelve thoughts at 100 ms take 1.2 s, past the limit of 800 ms, before the first word of
        // the answer.
        for (int i = 0; i < 12; ++i) {
            reply.body.push_back({c.thought, 100ms});
        }
        reply.body.push_back({c.answer, {}});
        peer.script(c.path, reply);
        const Outcome outcome = stream(c.provider, c.path);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.pieces, Pieces{"42"});
    }
}

TEST_F(AIStreaming, DroppingTheStreamClosesTheConnectionWithoutAReport) {
    ScriptedReply stalled = streamReply("data: {\"choices\": [{\"delta\": {\"content\": \"first\"}}]}\n");
    // The peer keeps the connection open after the first piece, so each stream below can end only
    // from the client's side. This one script answers all three requests.
    stalled.stallAfterBody = true;
    stalled.headers.push_back({"X-Tarvix-Available-Usd", "2"});
    peer.script(zentotest::kGatewayPath, stalled);
    const auto gateway = config(ZentoAIProvider::kelvaneCredits, zentotest::kGatewayPath);

    {
        // Going out of scope is the only signal the stream gets here; there is no call to
        // cancel().
        auto stream = client.completeStreaming("s", "u", gateway, "k");
        EXPECT_EQ(runAwaitable(stream.next()), "first");
    }
    // The number of abandoned connections adds up over the test: 1 here, then 2 and 3.
    EXPECT_TRUE(peer.waitForAbandoned(1, 30s));

    // `cancel()` ends the stream at once, without an error.
    auto cancelled = client.completeStreaming("s", "u", gateway, "k");
    EXPECT_EQ(runAwaitable(cancelled.next()), "first");
    cancelled.cancel();
    EXPECT_EQ(runAwaitable(cancelled.next()), std::nullopt);
    EXPECT_TRUE(peer.waitForAbandoned(2, 30s));

    // A consumer whose own task is cancelled while it waits sees the end.
    asio::io_context io;
    asio::cancellation_signal signal;
    bool gotFirst = false;
    std::optional<Outcome> outcome;
    // The stream is taken by value and so lives in the coroutine's frame, for as long as the
    // consumer runs. The signal's slot is bound to the completion handler, which is how a
    // cancellation reaches this coroutine.
    auto consume = [&](zentokit::ZentoAIChatStream stream) -> asio::awaitable<Outcome> {
        Outcome result;
        while (auto piece = co_await stream.next()) {
            result.pieces.push_back(*piece);
            gotFirst = true; // the loop goes on to wait for a piece that never comes
        }
        co_return result;
    };
    asio::co_spawn(io, consume(client.completeStreaming("s", "u", gateway, "k")),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr error, Outcome result) {
                       result.error = error;
                       outcome = std::move(result);
                   }));
    // Runs one handler at a time so that control comes back as soon as the first piece is in. It
    // also stops if the consumer has ended or no work is left, so a failure does not loop forever.
    while (!gotFirst && !outcome && io.run_one() > 0) {
    }
    ASSERT_TRUE(gotFirst);
    // Emitted from a handler on io, the context the coroutine runs on. A coroutine started with
    // co_spawn reacts by default to terminal cancellation only, so another type would have no
    // effect.
    asio::post(io, [&] { signal.emit(asio::cancellation_type::terminal); });
    io.run();
    ASSERT_TRUE(outcome);
    // The waiting next() returns nullopt on cancellation instead of throwing, so the consumer's
    // loop ends as it does after a complete answer.
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->pieces, Pieces{"first"});
    EXPECT_TRUE(peer.waitForAbandoned(3, 30s));

    // The producers had every chance to report and did not.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(reported().empty());
}
