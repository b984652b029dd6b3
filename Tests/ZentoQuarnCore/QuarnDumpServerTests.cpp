#include "ZentoQuarnCore/Engine/QuarnDumpServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CallbackCollector.hpp"
#include "LoopbackClient.hpp"
#include "Platform/Bytes.hpp"
#include "Support/TestSupport.hpp"

using namespace zentoquarn;
using zentotest::Collected;
using zentotest::LoopbackClient;

namespace {

const std::string kServiceDescription = R"({"service":"ZentoQuarn Dump Server","endpoint":"POST /dump"})";

class DumpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server->setCallbacks([this](const DumpEntry& entry) { dumps.add(entry); },
                             [this](const QuarnDumpRuntimeStatus& status) { statuses.add(status); });
        server->start(0);
        ASSERT_TRUE(server->currentStatus().isRunning);
        port = server->currentStatus().listeningPort;
        ASSERT_NE(port, 0);
    }

    std::string url(const std::string& path = "/dump") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // curl's exit status, and the reply body (or head and body with -i).
    zentotest::ProgramResult curl(std::vector<std::string> args) {
        args.insert(args.begin(), {"--silent", "--show-error", "--max-time", "60"});
        return zentotest::runProgram("curl", args);
    }

    DumpEntry post(const std::string& body, std::vector<std::string> extra = {}) {
        const std::size_t before = dumps.snapshot().size();
        extra.insert(extra.end(), {"--data-binary", body, url()});
        auto result = curl(extra);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        auto received = dumps.waitFor(before + 1);
        EXPECT_EQ(received.size(), before + 1);
        EXPECT_EQ(nlohmann::json::parse(result.out),
                  (nlohmann::json{{"ok", true}, {"id", received.back().id.string()}}));
        return received.back();
    }

    Collected<DumpEntry> dumps;
    Collected<QuarnDumpRuntimeStatus> statuses;
    std::unique_ptr<QuarnDumpServer> server = std::make_unique<QuarnDumpServer>();
    std::uint16_t port = 0;
};

} // namespace

TEST_F(DumpServerTest, PostedObjectsGiveSortedPrettyPayloadsAndTheirFields) {
    DumpEntry entry =
        post(R"({"label":"User","color":"red","payload":{"b":1,"a":{"url":"https://x.test/p"}}})");
    EXPECT_EQ(entry.label, "User");
    EXPECT_EQ(entry.colorTag, "red");
    EXPECT_EQ(entry.origin, "/dump");
    EXPECT_EQ(entry.payloadJSON,
              "{\n  \"a\": {\n    \"url\": \"https:\\/\\/x.test\\/p\"\n  },\n  \"b\": 1\n}");
    EXPECT_EQ(nlohmann::json::parse(entry.payloadJSON)["a"]["url"], "https://x.test/p");

    auto reported = statuses.snapshot();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back().receivedCount, 1);
    EXPECT_EQ(server->currentStatus().receivedCount, 1);
}

TEST_F(DumpServerTest, PayloadMemberFormsAndOrigins) {
    DumpEntry whole =
        post(R"({"label":"L","color":"blue","x":[1,2]})", {"-H", "x-zentoquarn-origin: worker.php"});
    EXPECT_EQ(nlohmann::json::parse(whole.payloadJSON),
              (nlohmann::json{{"label", "L"}, {"color", "blue"}, {"x", {1, 2}}}));
    EXPECT_EQ(whole.origin, "worker.php");

    DumpEntry text = post(R"({"payload":"hello \"you\"","origin":"app/Http/Controller.php"})");
    EXPECT_EQ(text.payloadJSON, "hello \"you\"");
    EXPECT_EQ(text.origin, "app/Http/Controller.php");

    DumpEntry ignored = post(R"({"payload":42.5,"origin":"","label":7,"color":null})");
    EXPECT_EQ(ignored.payloadJSON, "42.5");
    EXPECT_EQ(ignored.origin, "/dump");
    EXPECT_EQ(ignored.label, "dump");
    EXPECT_EQ(ignored.colorTag, "emerald");

    DumpEntry array = post(R"([{"b":1,"a":2}])");
    EXPECT_EQ(array.payloadJSON, "[\n  {\n    \"a\": 2,\n    \"b\": 1\n  }\n]");

    DumpEntry notJSON = post("plain text, not JSON");
    EXPECT_EQ(notJSON.payloadJSON, "plain text, not JSON");
    EXPECT_EQ(notJSON.label, "dump");

    DumpEntry empty = post("");
    EXPECT_EQ(empty.payloadJSON, "");
    EXPECT_EQ(empty.colorTag, "emerald");

    // Any path is a dump, and curl's lower-case method is a POST too.
    auto result = curl({"-X", "post", "--data-binary", R"({"payload":null})", url("/anything?x=1")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto received = dumps.waitFor(7);
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received.back().origin, "/anything?x=1");
    EXPECT_EQ(received.back().payloadJSON, "null");
}

TEST(DumpPayload, ScalarsBooleansAndBytesThatAreNotUTF8) {
    auto parse = [](std::string_view body) {
        return QuarnDumpServer::parseDumpPayload(platform::bytesFromString(body), "origin");
    };
    EXPECT_EQ(parse(R"({"payload":true})").payloadJSON, "true");
    EXPECT_EQ(parse(R"({"payload":-3})").payloadJSON, "-3");
    EXPECT_EQ(parse(R"({"payload":[]})").payloadJSON, "[]");
    EXPECT_EQ(parse("42").payloadJSON, "42"); // a bare number is not a dump object
    EXPECT_EQ(parse("\"s\"").payloadJSON, "\"s\"");
    EXPECT_EQ(parse("caf\xE9").payloadJSON, "");
    EXPECT_EQ(parse("caf\xE9").origin, "origin");
    EXPECT_NE(parse("{}").id, parse("{}").id);
}

TEST_F(DumpServerTest, OtherMethodsGetTheServiceDescription) {
    for (const char* method : {"GET", "OPTIONS", "DELETE"}) {
        auto result = curl({"-X", method, url("/dump")});
        ASSERT_EQ(result.exitCode, 0) << method << result.err;
        EXPECT_EQ(result.out, kServiceDescription) << method;
    }
    // HEAD: curl reads the head alone.
    auto head = curl({"-I", url("/")});
    ASSERT_EQ(head.exitCode, 0) << head.err;
    EXPECT_NE(head.out.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_NE(head.out.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(head.out.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(head.out.find("Content-Length: " + std::to_string(kServiceDescription.size()) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(dumps.snapshot().empty());
}

TEST_F(DumpServerTest, MalformedRequestsGet400AndIncompleteOnesNothing) {
    {
        LoopbackClient client(port);
        client.send("NONSENSE\r\n\r\n");
        const std::string reply = client.readUntilClosed();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
        EXPECT_NE(reply.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
        EXPECT_TRUE(reply.ends_with("\r\n\r\nBad Request: Malformed request line")) << reply;
    }
    {
        LoopbackClient client(port);
        client.send("POST /dump HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort");
        client.shutdownSending();
        EXPECT_EQ(client.readUntilClosed(), "");
    }
    {
        // Past 4 MiB without a complete request the connection is closed.
        LoopbackClient client(port);
        client.send("POST /dump HTTP/1.1\r\nContent-Length: 6000000\r\n\r\n");
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 5 && client.send(block); ++i) {
        }
        EXPECT_EQ(client.readUntilClosed(), "");
    }
    EXPECT_TRUE(dumps.snapshot().empty());
}

TEST(DumpServerIdle, AnIdleClientIsDisconnectedWithoutAReply) {
    QuarnDumpServer server(std::chrono::milliseconds(300));
    server.start(0);
    ASSERT_TRUE(server.currentStatus().isRunning);
    LoopbackClient client(server.currentStatus().listeningPort);
    client.send("POST /dump HTTP/1.1\r\n");
    EXPECT_EQ(client.readUntilClosed(), "");
}

// The whole request must arrive in time, however steadily its bytes trickle in.
TEST(DumpServerIdle, AClientTooSlowToDeliverItsRequestIsDisconnected) {
    QuarnDumpServer server(std::chrono::seconds(30), std::chrono::milliseconds(300));
    server.start(0);
    ASSERT_TRUE(server.currentStatus().isRunning);
    LoopbackClient client(server.currentStatus().listeningPort);
    EXPECT_TRUE(client.trickle("POST /dump HTTP/1.1\r\nX-Slow: " + std::string(400, 'x'), std::chrono::milliseconds(25)));
}

// Pretty-printing costs the square of the depth; past 64 levels a payload
// keeps its plain text form and is answered at once.
TEST_F(DumpServerTest, DeeplyNestedPayloadsKeepTheirPlainTextForm) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(post(nested(20000)).payloadJSON, nested(20000));
    EXPECT_EQ(post(nested(65)).payloadJSON, nested(65));
    EXPECT_NE(post(nested(64)).payloadJSON.find("\n  [\n"), std::string::npos) << "64 levels are still pretty";

    std::string deepObject;
    for (int i = 0; i < 20000; ++i) deepObject += R"({"a":)";
    deepObject += "1" + std::string(20000, '}');
    const DumpEntry entry = post(R"({"label":"deep","payload":)" + deepObject + "}");
    EXPECT_EQ(entry.label, "deep");
    EXPECT_EQ(entry.payloadJSON, deepObject) << "written compactly, without recursion";
    server->stop();
}

TEST_F(DumpServerTest, StopAndRestartOnTheSamePortKeepTheCount) {
    post("{}");
    server->stop();
    EXPECT_FALSE(server->currentStatus().isRunning);
    EXPECT_EQ(server->currentStatus().receivedCount, 1);
    server->start(port);
    EXPECT_TRUE(server->currentStatus().isRunning);
    EXPECT_EQ(server->currentStatus().listeningPort, port);
    post("{}");
    EXPECT_EQ(server->currentStatus().receivedCount, 2);

    QuarnDumpServer second;
    second.start(port);
    EXPECT_FALSE(second.currentStatus().isRunning);
    EXPECT_TRUE(second.currentStatus().lastError.has_value());
}
