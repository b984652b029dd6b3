#include "Platform/HTTPClient.hpp"

#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <variant>

using namespace std::chrono_literals;
using platform::HTTPClient;
using platform::HTTPClientError;
using platform::HTTPRequest;
using platform::HTTPResponse;
using zentotest::LoopbackHTTPPeer;
using zentotest::ScriptedReply;

namespace {

HTTPResponse send(HTTPClient& client, HTTPRequest request) {
    return zentotest::runAwaitable(client.send(std::move(request)));
}

HTTPClientError::Kind failureKind(HTTPClient& client, HTTPRequest request) {
    try {
        send(client, std::move(request));
    } catch (const HTTPClientError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the request did not fail";
    return HTTPClientError::Kind::transport;
}

HTTPRequest get(const std::string& url) {
    HTTPRequest request;
    request.url = url;
    return request;
}

std::vector<std::string> headerNames(const zentotest::RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& header : request.headers) {
        names.push_back(header.name);
    }
    return names;
}

class HTTPClientTest : public ::testing::Test {
protected:
    HTTPClient client;
    LoopbackHTTPPeer peer;
};

} // namespace

TEST_F(HTTPClientTest, SendsTheRequestAsGivenAndReturnsTheReply) {
    ScriptedReply reply = ScriptedReply::json(201, R"({"ok":true})");
    reply.headers.push_back({"X-Trace", "a b"});
    peer.script("/api/items", reply);

    HTTPRequest request;
    request.method = "POST";
    request.url = peer.baseURL() + "/api/items?x=1";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"User-Agent", "Test/1"},
                       {"X-Empty", ""}};
    request.body = platform::bytesFromString(std::string("{\"a\":\"\0b\"}", 10));
    const HTTPResponse response = send(client, request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.bodyText(), R"({"ok":true})");
    EXPECT_EQ(response.header("x-trace"), "a b");
    EXPECT_EQ(response.header("content-type"), "application/json");

    const auto seen = peer.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/items?x=1");
    EXPECT_EQ(seen[0].body, std::string("{\"a\":\"\0b\"}", 10));
    // The caller's headers keep their order; none of libcurl's defaults is added twice.
    std::vector<std::string> names = headerNames(seen[0]);
    std::vector<std::string> ours;
    for (const auto& name : names) {
        if (name == "Content-Type" || name == "Accept" || name == "User-Agent" || name == "X-Empty") {
            ours.push_back(name);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "Accept", "User-Agent", "X-Empty"}));
    EXPECT_EQ(platform::headerValue(seen[0].headers, "X-Empty"), "");
    EXPECT_EQ(platform::headerValue(seen[0].headers, "Content-Length"), "10");
    EXPECT_FALSE(platform::headerValue(seen[0].headers, "Expect"));
}

TEST_F(HTTPClientTest, ErrorStatusesAndChunkedBodiesAreReplies) {
    ScriptedReply chunked;
    chunked.chunked = true;
    chunked.body = {{"hello, ", {}}, {"world", 20ms}};
    peer.script("/chunked", chunked);
    peer.script("/broken", ScriptedReply::text(503, "down"));

    EXPECT_EQ(send(client, get(peer.baseURL() + "/chunked")).bodyText(), "hello, world");
    const auto failed = send(client, get(peer.baseURL() + "/broken"));
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.bodyText(), "down");
    EXPECT_EQ(send(client, get(peer.baseURL() + "/unscripted")).status, 404);
}

TEST_F(HTTPClientTest, RedirectKeepsAuthorizationOnlyOnTheSameOrigin) {
    LoopbackHTTPPeer other;
    other.script("/landing", ScriptedReply::text(200, "other"));
    peer.script("/landing", ScriptedReply::text(200, "same"));
    peer.script("/away", ScriptedReply::redirect(302, other.baseURL() + "/landing"));
    peer.script("/here", ScriptedReply::redirect(307, "/landing"));

    HTTPRequest request = get(peer.baseURL() + "/away");
    request.headers = {{"Authorization", "Bearer secret-token"}, {"X-Other", "kept"}};
    const auto away = send(client, request);
    EXPECT_EQ(away.bodyText(), "other");
    EXPECT_EQ(away.url, other.baseURL() + "/landing");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(platform::headerValue(other.requests()[0].headers, "Authorization"));
    EXPECT_EQ(platform::headerValue(other.requests()[0].headers, "X-Other"), "kept");

    request.url = peer.baseURL() + "/here";
    EXPECT_EQ(send(client, request).bodyText(), "same");
    const auto seen = peer.requests();
    EXPECT_EQ(platform::headerValue(seen.back().headers, "Authorization"), "Bearer secret-token");
}

TEST_F(HTTPClientTest, OnlyHTTPAndHTTPSAreEverRequested) {
    zentotest::TempDir dir;
    zentotest::writeFile(dir / "secret.txt", "do not read");
    struct Case {
        std::string url;
        HTTPClientError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"file://" + (dir / "secret.txt").string(), HTTPClientError::Kind::unsupportedScheme},
        {"ftp://127.0.0.1:" + std::to_string(peer.port()) + "/", HTTPClientError::Kind::unsupportedScheme},
        {"FILE:///etc/hostname", HTTPClientError::Kind::unsupportedScheme},
        {"not a url", HTTPClientError::Kind::invalidURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(failureKind(client, get(c.url)), c.kind);
    }
    EXPECT_EQ(peer.connectionCount(), 0u);

    // A redirect may not leave http(s) either.
    peer.script("/to-file", ScriptedReply::redirect(302, "file://" + (dir / "secret.txt").string()));
    EXPECT_EQ(failureKind(client, get(peer.baseURL() + "/to-file")), HTTPClientError::Kind::transport);
}

TEST_F(HTTPClientTest, HeadersThatWouldAddLinesAreRefused) {
    HTTPRequest request = get(peer.baseURL() + "/");
    request.headers = {{"User-Agent", "App\r\nX-Injected: 1"}};
    EXPECT_EQ(failureKind(client, request), HTTPClientError::Kind::invalidRequest);
    EXPECT_EQ(peer.connectionCount(), 0u);
}

TEST_F(HTTPClientTest, IdleLimitFiresOnAStallButNotOnATrickle) {
    ScriptedReply stalled;
    stalled.body = {{"partial", {}}};
    stalled.announcedLength = 100;
    stalled.stallAfterBody = true;
    peer.script("/stall", stalled);

    ScriptedReply trickle;
    trickle.chunked = true;
    for (char c : std::string("trickled")) {
        trickle.body.push_back({std::string(1, c), 250ms});
    }
    peer.script("/trickle", trickle);

    HTTPRequest request = get(peer.baseURL() + "/stall");
    request.idleTimeout = 700ms;
    EXPECT_EQ(failureKind(client, request), HTTPClientError::Kind::timedOut);

    request.url = peer.baseURL() + "/trickle";
    EXPECT_EQ(send(client, request).bodyText(), "trickled");
}

TEST_F(HTTPClientTest, ReplyBodyIsBounded) {
    peer.script("/ten", ScriptedReply::text(200, "0123456789"));
    HTTPRequest request = get(peer.baseURL() + "/ten");
    request.maxBodyBytes = 10;
    EXPECT_EQ(send(client, request).bodyText(), "0123456789");
    request.maxBodyBytes = 9;
    EXPECT_EQ(failureKind(client, request), HTTPClientError::Kind::bodyTooLarge);
}

TEST_F(HTTPClientTest, ClosedPortAndSilentPeerAreTransportFailures) {
    const auto port = [] {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        return acceptor.local_endpoint().port();
    }();
    try {
        send(client, get("http://127.0.0.1:" + std::to_string(port) + "/"));
        FAIL() << "no failure";
    } catch (const HTTPClientError& error) {
        EXPECT_EQ(error.kind(), HTTPClientError::Kind::transport);
        EXPECT_STRNE(error.what(), "");
    }

    ScriptedReply hangUp;
    hangUp.closeWithoutReply = true;
    peer.script("/hang-up", hangUp);
    EXPECT_EQ(failureKind(client, get(peer.baseURL() + "/hang-up")), HTTPClientError::Kind::transport);
}

TEST_F(HTTPClientTest, CancellingTheCoroutineAbortsTheTransfer) {
    ScriptedReply stalled;
    stalled.body = {{"x", {}}};
    stalled.announcedLength = 10;
    stalled.stallAfterBody = true;
    peer.script("/stall", stalled);

    using namespace asio::experimental::awaitable_operators;
    auto race = [&]() -> asio::awaitable<std::string> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
        try {
            auto winner = co_await (client.send(get(peer.baseURL() + "/stall")) || timer.async_wait(asio::use_awaitable));
            co_return winner.index() == 0 ? "reply" : "timer";
        } catch (const HTTPClientError& error) {
            co_return "error";
        }
    };
    EXPECT_EQ(zentotest::runAwaitable(race()), "timer");

    // The client is free for the next transfer, and a cancelled token is harmless.
    peer.script("/ok", ScriptedReply::text(200, "fine"));
    EXPECT_EQ(send(client, get(peer.baseURL() + "/ok")).bodyText(), "fine");
}

TEST_F(HTTPClientTest, StreamGivesTheHeadFirstThenTheBodyInPieces) {
    ScriptedReply events;
    events.status = 200;
    events.headers = {{"Content-Type", "text/event-stream"}};
    events.chunked = true;
    events.body = {{"data: one\n\n", {}}, {"data: two\n\n", 100ms}, {"data: three\n\n", 100ms}};
    peer.script("/events", events);
    peer.script("/moved", ScriptedReply::redirect(303, "/events"));

    auto read = [&]() -> asio::awaitable<std::vector<std::string>> {
        HTTPRequest request = get(peer.baseURL() + "/moved");
        platform::HTTPStream stream = co_await client.stream(request);
        std::vector<std::string> seen;
        seen.push_back(std::to_string(stream.status()) + " " + stream.header("content-type").value_or("-") + " " +
                       stream.url());
        while (auto chunk = co_await stream.next()) {
            seen.push_back(platform::stringFromBytes(*chunk));
        }
        co_return seen;
    };
    const auto seen = zentotest::runAwaitable(read());
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "200 text/event-stream " + peer.baseURL() + "/events");
    std::string body;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        body += seen[i];
    }
    EXPECT_EQ(body, "data: one\n\ndata: two\n\ndata: three\n\n");
    // The pieces came as they were written, not all at the end.
    EXPECT_GE(seen.size(), 4u);
}

TEST_F(HTTPClientTest, StreamReportsStatusesFailuresAndItsLimits) {
    peer.script("/missing", ScriptedReply::json(404, R"({"error":"nope"})"));
    ScriptedReply stalled;
    stalled.chunked = true;
    stalled.body = {{"first", {}}};
    stalled.stallAfterBody = true;
    peer.script("/stall", stalled);

    auto missing = [&]() -> asio::awaitable<std::string> {
        auto stream = co_await client.stream(get(peer.baseURL() + "/missing"));
        auto body = co_await stream.readAll();
        co_return std::to_string(stream.status()) + " " + platform::stringFromBytes(body);
    };
    EXPECT_EQ(zentotest::runAwaitable(missing()), R"(404 {"error":"nope"})");

    auto stall = [&]() -> asio::awaitable<std::string> {
        HTTPRequest request = get(peer.baseURL() + "/stall");
        request.idleTimeout = 500ms;
        auto stream = co_await client.stream(request);
        auto first = co_await stream.next();
        try {
            co_await stream.next();
        } catch (const HTTPClientError& error) {
            co_return platform::stringFromBytes(first.value_or(platform::Bytes{})) + " then " +
                (error.kind() == HTTPClientError::Kind::timedOut ? "timed out" : "other failure");
        }
        co_return "no failure";
    };
    EXPECT_EQ(zentotest::runAwaitable(stall()), "first then timed out");

    auto refused = [&]() -> asio::awaitable<std::string> {
        try {
            co_await client.stream(get("file:///etc/hostname"));
        } catch (const HTTPClientError& error) {
            co_return error.kind() == HTTPClientError::Kind::unsupportedScheme ? "refused" : "other";
        }
        co_return "sent";
    };
    EXPECT_EQ(zentotest::runAwaitable(refused()), "refused");

    // Dropping a stream mid-body aborts its transfer; the client goes on.
    auto dropped = [&]() -> asio::awaitable<void> {
        auto stream = co_await client.stream(get(peer.baseURL() + "/stall"));
        co_await stream.next();
    };
    zentotest::runAwaitable(dropped());
    peer.script("/ok", ScriptedReply::text(200, "fine"));
    EXPECT_EQ(send(client, get(peer.baseURL() + "/ok")).bodyText(), "fine");
}

TEST_F(HTTPClientTest, SlowReaderPausesTheTransferWithoutLosingBytes) {
    ScriptedReply large;
    const std::string piece(256 * 1024, 'q');
    for (int i = 0; i < 12; ++i) {
        large.body.push_back({piece, {}});
    }
    peer.script("/large", large);
    auto read = [&]() -> asio::awaitable<std::size_t> {
        HTTPRequest request = get(peer.baseURL() + "/large");
        request.maxBodyBytes = 16 * 1024 * 1024;
        request.idleTimeout = 1s;
        auto stream = co_await client.stream(request);
        // Let the transfer fill its backlog and pause, longer than the idle limit.
        asio::steady_timer timer(co_await asio::this_coro::executor, 1500ms);
        co_await timer.async_wait(asio::use_awaitable);
        co_return (co_await stream.readAll()).size();
    };
    EXPECT_EQ(zentotest::runAwaitable(read()), 12 * piece.size());
}

TEST(HTTPClientTLS, CertificatesAreVerifiedAgainstTheSystemStore) {
    zentotest::TempDir dir;
    const auto made = zentotest::runProgram(
        "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (dir / "key.pem").string(), "-out",
                    (dir / "cert.pem").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // A TLS peer with a certificate no system authority signed.
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.use_certificate_chain_file((dir / "cert.pem").string());
    tls.use_private_key_file((dir / "key.pem").string(), asio::ssl::context::pem);
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    const auto port = acceptor.local_endpoint().port();
    std::thread server([&] {
        asio::ip::tcp::socket socket(io);
        std::error_code ec;
        acceptor.accept(socket, ec);
        asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, tls);
        stream.handshake(asio::ssl::stream_base::server, ec);
    });

    HTTPClient client;
    try {
        send(client, get("https://127.0.0.1:" + std::to_string(port) + "/"));
        ADD_FAILURE() << "an unverified peer was accepted";
    } catch (const HTTPClientError& error) {
        EXPECT_EQ(error.kind(), HTTPClientError::Kind::transport);
        EXPECT_NE(std::string(error.what()).find("certificate"), std::string::npos) << error.what();
    }
    server.join();
}
