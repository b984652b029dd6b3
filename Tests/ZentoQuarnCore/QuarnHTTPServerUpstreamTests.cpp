#include "CannedLoopbackServer.hpp"
#include "FakeUpstream.hpp"
#include "HTTPServerTestSupport.hpp"
#include "PHPTestSupport.hpp"

#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <latch>
#include <thread>

using namespace zentoquarn;
using namespace zentotest;
namespace fs = std::filesystem;

namespace {

// The header lines of a recorded request, in order, without the request line.
std::vector<std::string> headerLines(const std::string& request) {
    std::vector<std::string> lines;
    const std::size_t end = request.find("\r\n\r\n");
    std::size_t position = request.find("\r\n") + 2;
    while (position < end) {
        const std::size_t next = request.find("\r\n", position);
        lines.push_back(request.substr(position, next - position));
        position = next + 2;
    }
    return lines;
}

class ReverseProxyTest : public HTTPServerFixture {
protected:
    LocalSite proxySite(const std::string& target) {
        LocalSite site = staticSite("shop.test", temp.path());
        site.kind = SiteServingKind::reverseProxy;
        site.proxyTargetURL = target;
        return site;
    }
};

TEST(ReverseProxyTarget, ParsesHostPortAndTLS) {
    using Target = QuarnHTTPServer::ProxyTarget;
    EXPECT_EQ(QuarnHTTPServer::parseProxyTarget(" localhost:3000\n"), (Target{"localhost", 3000, false}));
    EXPECT_EQ(QuarnHTTPServer::parseProxyTarget("https://shop.test"), (Target{"shop.test", 443, true}));
    EXPECT_EQ(QuarnHTTPServer::parseProxyTarget("http://127.0.0.1"), (Target{"127.0.0.1", 80, false}));
    EXPECT_EQ(QuarnHTTPServer::parseProxyTarget("http://127.0.0.1:3000/app?x=1"), (Target{"127.0.0.1", 3000, false}));
    EXPECT_EQ(QuarnHTTPServer::parseProxyTarget("HTTPS://[::1]:8443"), (Target{"::1", 8443, true}));
    EXPECT_FALSE(QuarnHTTPServer::parseProxyTarget("   "));
    EXPECT_FALSE(QuarnHTTPServer::parseProxyTarget("http://"));
    EXPECT_FALSE(QuarnHTTPServer::parseProxyTarget(std::nullopt));
}

// A PHP worker gets the client's own Host, and a request that came over HTTPS
// says so with the port the client used.
TEST(UpstreamRequestHead, PreservesTheHostAndCarriesTheHTTPSHints) {
    QuarnHTTPRequest request;
    request.method = "GET";
    request.target = "/";
    request.headers = {{"Host", "shop.test:8443"}, {"Upgrade", "websocket"}, {"Connection", "Upgrade"}};
    const std::string head =
        QuarnHTTPServer::buildUpstreamRequestHead(request, "127.0.0.1", 9000, true, "127.0.0.1", true, 443);
    EXPECT_EQ(head, "GET / HTTP/1.1\r\nHost: shop.test:8443\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "X-Forwarded-For: 127.0.0.1\r\nX-Forwarded-Proto: https\r\nX-Forwarded-Port: 443\r\n"
                    "X-Forwarded-Host: shop.test:8443\r\n\r\n");
}

TEST_F(ReverseProxyTest, ForwardsTheRebuiltHeadAndCopiesTheReplyVerbatim) {
    const std::string reply = "HTTP/1.1 404 Not Found\r\nX-Upstream: yes\r\nContent-Length: 4\r\n\r\nnope";
    const std::string received =
        "HTTP/1.1 404 Not Found\r\nX-Upstream: yes\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope";
    FakeUpstream upstream(reply);
    const std::uint16_t port = startServer();
    route({proxySite("127.0.0.1:" + std::to_string(upstream.port()) + "/app")});

    RawClient client(port);
    client.send("GET /x?q=1 HTTP/1.1\r\nHost: shop.test:8443\r\nAccept: */*\r\nX-Forwarded-For: 10.0.0.1\r\n"
                "X-Forwarded-Proto: https\r\nX-Forwarded-Host: evil\r\nX-Forwarded-Port: 1\r\n"
                "Connection: keep-alive\r\nExpect: nothing\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), received)
        << "the reply reaches the client unchanged but for its connection field, then the connection ends";

    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /x?q=1 HTTP/1.1\r\n"));
    const std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(upstream.port()),
                                               "Accept: */*",
                                               "X-Forwarded-For: 10.0.0.1, 127.0.0.1",
                                               "X-Forwarded-Proto: http",
                                               "X-Forwarded-Port: " + std::to_string(port),
                                               "X-Forwarded-Host: shop.test:8443",
                                               "Connection: close"};
    EXPECT_EQ(headerLines(requests[0]), expected);

    const auto seen = waitForLogs(1);
    EXPECT_EQ(seen[0].statusCode, 404);
    EXPECT_EQ(seen[0].responseBytes, static_cast<std::int64_t>(received.size()));
    EXPECT_EQ(seen[0].upstreamKind, "proxy");
    EXPECT_EQ(seen[0].siteName, "shop");
}

// An upstream gets only what is meant for it: fields the client named in
// its Connection field were for this hop alone, the client's own Forwarded
// is replaced like its X-Forwarded-* fields, and a target in absolute form
// goes on in origin form.
TEST_F(ReverseProxyTest, KeepsHopByHopFieldsAndTheClientsForwardingHome) {
    FakeUpstream upstream("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const std::uint16_t port = startServer();
    route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});

    struct Case {
        std::string request;
        std::string requestLine;             // as the upstream receives it
        std::vector<std::string> kept;       // header lines it receives
        std::vector<std::string> dropped;    // header names it never sees
    };
    const std::vector<Case> cases = {
        {"GET /a HTTP/1.1\r\nHost: shop.test\r\nConnection: keep-alive, X-Secret\r\nX-Secret: s\r\n"
         "Keep-Alive: timeout=5\r\nX-Public: p\r\n\r\n",
         "GET /a HTTP/1.1", {"X-Public: p"}, {"X-Secret", "Keep-Alive"}},
        {"GET /b HTTP/1.1\r\nHost: shop.test\r\nConnection: x-one\r\nConnection: X-TWO , \r\nX-One: 1\r\n"
         "x-two: 2\r\nX-Three: 3\r\n\r\n",
         "GET /b HTTP/1.1", {"X-Three: 3"}, {"X-One", "x-two"}},
        // A long list of options is searched rather than compared one by one.
        {"GET /d HTTP/1.1\r\nHost: shop.test\r\nConnection: x-e, X-D, x-c, x-b, x-a, keep-alive\r\nX-A: 1\r\n"
         "x-e: 5\r\nX-Kept: k\r\nX-C: 3\r\n\r\n",
         "GET /d HTTP/1.1", {"X-Kept: k"}, {"X-A", "x-e", "X-C"}},
        {"GET /c HTTP/1.1\r\nHost: shop.test\r\nForwarded: for=10.0.0.9;host=evil\r\n\r\n",
         "GET /c HTTP/1.1", {"X-Forwarded-For: 127.0.0.1"}, {"Forwarded"}},
        // Fields of one connection alone stop here even when Connection does
        // not name them, and only a WebSocket upgrade goes on.
        {"GET /e HTTP/1.1\r\nHost: shop.test\r\nKeep-Alive: timeout=5\r\nProxy-Connection: keep-alive\r\n"
         "TE: trailers\r\nTrailer: X-Sum\r\nUpgrade: h2c\r\nX-Kept: k\r\n\r\n",
         "GET /e HTTP/1.1", {"X-Kept: k"}, {"Keep-Alive", "Proxy-Connection", "TE", "Trailer", "Upgrade"}},
        {"GET http://shop.test/b?x=1 HTTP/1.1\r\nHost: shop.test\r\n\r\n", "GET /b?x=1 HTTP/1.1", {}, {}},
        {"GET HTTP://shop.test:8080 HTTP/1.1\r\nHost: shop.test\r\n\r\n", "GET / HTTP/1.1", {}, {}},
        {"GET http://shop.test?q HTTP/1.1\r\nHost: shop.test\r\n\r\n", "GET /?q HTTP/1.1", {}, {}},
        {"OPTIONS * HTTP/1.1\r\nHost: shop.test\r\n\r\n", "OPTIONS * HTTP/1.1", {}, {}},
    };
    for (const Case& test : cases) exchange(port, test.request);

    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].request);
        EXPECT_EQ(requests[i].substr(0, requests[i].find("\r\n")), cases[i].requestLine);
        const std::vector<std::string> lines = headerLines(requests[i]);
        for (const std::string& kept : cases[i].kept) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), kept), lines.end()) << kept;
        }
        for (const std::string& name : cases[i].dropped) {
            for (const std::string& line : lines) EXPECT_FALSE(line.starts_with(name + ":")) << line;
        }
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connection: close"), 1);
    }
}

TEST_F(ReverseProxyTest, SendsBodiesWithAContentLength) {
    FakeUpstream upstream("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const std::uint16_t port = startServer();
    route({proxySite("http://127.0.0.1:" + std::to_string(upstream.port()))}, true);

    exchange(port, "POST /chunked HTTP/1.1\r\nHost: shop.test\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    exchange(port, "POST /empty HTTP/1.1\r\nHost: shop.test\r\n\r\n");
    exchange(port, "GET /plain HTTP/1.1\r\nHost: shop.test\r\n\r\n");
    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].find("\r\nContent-Length: 11\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find("Transfer-Encoding"), std::string::npos);
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\nhello world"));
    EXPECT_NE(requests[1].find("\r\nContent-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(requests[2].find("Content-Length"), std::string::npos);
    EXPECT_NE(requests[2].find("\r\nX-Forwarded-Port: 80\r\n"), std::string::npos) << "the port redirect is active";
}

// A reply whose first line is not an HTTP status line is not passed on: the
// client gets a 502 at once, logged as one. A reply that ends short of the
// body its head announced is passed on as it came and logged as cut short.
TEST_F(ReverseProxyTest, AReplyThatIsNotHTTPIsABadGatewayAndACutBodyIsLoggedCut) {
    const std::string notHTTP = "Upstream proxy I/O error: the upstream's reply is not HTTP.";
    struct Case {
        std::string reply;
        int status;
        // The 502's body, or every byte the client receives: the reply as it
        // came but for the final head's "Connection: close".
        std::string body;
        bool cut = false;
    };
    const std::vector<Case> cases = {
        {"NOT HTTP AT ALL", 502, notHTTP},
        {"HTTP/1.1 2", 502, notHTTP},
        {"garbage\r\nmore", 502, notHTTP},
        {"HTTP/1.1 200\r\n", 200, "HTTP/1.1 200\r\n", true},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhalf", true},
        {"HTTP/1.0 200 OK\r\n\r\nuntil the end", 200, "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nuntil the end"},
        // Head lines may end in a bare LF (RFC 9112 section 2.2): the body
        // that ends with the connection is passed on whole, blank lines and
        // all, and the field joins the head with the head's own line end.
        {"HTTP/1.1 200 OK\nX-Up: x\n\nline1\r\n\r\nline2\n", 200,
         "HTTP/1.1 200 OK\nX-Up: x\nConnection: close\n\nline1\r\n\r\nline2\n"},
        {"HTTP/1.1 200 OK\r\nX-Up: x\n\r\nline1\n\nline2\r\n", 200,
         "HTTP/1.1 200 OK\r\nX-Up: x\nConnection: close\r\n\r\nline1\n\nline2\r\n"},
        // Bytes past a whole reply, more than one receive takes, are no part
        // of it: the client would read them as a reply of their own.
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody" + std::string(200'000, 'x'), 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody"},
        // A chunked body that ends before its last chunk is cut; one that
        // ends with it is whole, whatever follows.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n", 200,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\nbody\r\n", true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nbody\r\n0\r\n\r\nmore", 200,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4;x=y\r\nbody\r\n0\r\n\r\n"},
    };
    const std::uint16_t port = startServer();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.reply);
        FakeUpstream upstream(c.reply);
        route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});
        RawClient client(port);
        const std::string path = std::string("/").append(std::to_string(i));
        client.send(get(path, "shop.test"));
        const std::string received = client.readToEnd();
        if (c.status == 502) {
            EXPECT_TRUE(received.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << received;
            EXPECT_TRUE(received.ends_with("\r\n\r\n" + c.body)) << received;
        } else {
            EXPECT_EQ(received, c.body);
        }
        const auto log = findLog(waitForLogs(i + 1), "GET", "shop.test", path);
        EXPECT_EQ(log.statusCode, c.status);
        EXPECT_EQ(log.cutShort, c.cut);
    }
}

// A target in absolute form names its site by its own authority, whatever
// Host says (RFC 9112 section 3.2.2), and the upstream is told that authority.
TEST_F(ReverseProxyTest, AnAbsoluteTargetsAuthorityChoosesTheSite) {
    FakeUpstream upstream("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const std::uint16_t port = startServer();
    route({proxySite("127.0.0.1:" + std::to_string(upstream.port())), staticSite("blog.test", temp.path())});

    struct Case {
        std::string target;
        std::string host; // the Host field sent
        std::string loggedHost;
        std::string loggedPath; // the path and query the target carries
        std::string kind;
    };
    const std::vector<Case> cases = {
        {"http://shop.test/a", "blog.test", "shop.test", "/a", "proxy"},
        {"http://user@SHOP.test:8080/b?q", "blog.test", "shop.test", "/b?q", "proxy"},
        {"http://blog.test/c", "shop.test", "blog.test", "/c", "static"},
        {"http://nobody.test/d", "shop.test", "nobody.test", "/d", "dashboard"},
        {"/e", "blog.test", "blog.test", "/e", "static"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.target);
        exchange(port, get(c.target, c.host));
        EXPECT_EQ(findLog(waitForLogs(i + 1), "GET", c.loggedHost, c.loggedPath).upstreamKind, c.kind);
    }
    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("\r\nX-Forwarded-Host: shop.test\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("\r\nX-Forwarded-Host: SHOP.test:8080\r\n"), std::string::npos) << requests[1];
}

// A dev server that ignores "Connection: close" and keeps its connection
// after a reply whole by its framing does not hold the client: the reply
// ends the exchange and the upstream's connection, the exchange is logged
// whole, and the next request is answered (this upstream takes it only once
// its first connection has ended).
TEST_F(ReverseProxyTest, AWholeReplyEndsTheExchangeThoughTheUpstreamStaysOpen) {
    struct Case {
        std::string method;
        std::string reply;
        int status;
        // Every byte the client receives: the reply but for its final head's
        // connection fields, which give way to "Connection: close".
        std::string received;
    };
    const std::vector<Case> cases = {
        {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
        {"GET", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 404,
         "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 200,
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"},
        {"GET", "HTTP/1.1 204 No Content\r\n\r\n", 204, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
        // The upstream's own connection fields, and those they name, were
        // for its hop alone (RFC 9110 section 7.6.1); a head that already
        // says close passes as it came.
        {"GET", "HTTP/1.1 200 OK\r\nConnection: keep-alive, X-Hop\r\nX-Hop: 1\r\nKeep-Alive: timeout=5\r\n"
                "X-Kept: 2\r\nContent-Length: 2\r\n\r\nok", 200,
         "HTTP/1.1 200 OK\r\nX-Kept: 2\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
        {"GET", "HTTP/1.1 200 OK\r\nX-A: 1\r\nConnection: Close\r\nContent-Length: 2\r\n\r\nok", 200,
         "HTTP/1.1 200 OK\r\nX-A: 1\r\nConnection: Close\r\nContent-Length: 2\r\n\r\nok"},
        // Head lines that end in a bare LF (RFC 9112 section 2.2) are read
        // as the reply's reader reads them.
        {"GET", "HTTP/1.1 200 OK\nContent-Length: 3\nX-Up: bare\n\nhi\n", 200,
         "HTTP/1.1 200 OK\nContent-Length: 3\nX-Up: bare\nConnection: close\n\nhi\n"},
        {"GET", "HTTP/1.1 200 OK\nConnection: keep-alive\nContent-Length: 2\n\nok", 200,
         "HTTP/1.1 200 OK\nContent-Length: 2\nConnection: close\n\nok"},
        // Interim replies come first, as they came; the reply's own status
        // line follows them.
        {"GET", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200,
         "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
        {"GET", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
                "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 404,
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
         "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n"},
        {"GET", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\nContent-Length: 5\n\nhello", 200,
         "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
         "HTTP/1.1 200 OK\nContent-Length: 5\nConnection: close\n\nhello"},
        {"GET", "HTTP/1.1 103 Early Hints\nLink: </a.css>\n\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200,
         "HTTP/1.1 103 Early Hints\nLink: </a.css>\n\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
    };
    const std::uint16_t port = startServer();
    std::size_t exchanges = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeUpstream upstream(c.reply, true, FakeUpstream::Ending::stayOpen);
        route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});
        for (int round = 0; round < 2; ++round) {
            RawClient client(port, 10);
            const std::string path = std::string("/").append(std::to_string(exchanges++));
            // The second client ends its stream with the request: it has
            // not left, it waits for the answer.
            const std::string request = get(path, "shop.test", "Connection: keep-alive\r\n", c.method);
            if (round == 0) {
                client.send(request);
            } else {
                client.sendAndEnd(request);
            }
            EXPECT_EQ(client.readToEnd(), c.received);
            const auto log = findLog(waitForLogs(exchanges), c.method, "shop.test", path);
            EXPECT_EQ(log.statusCode, c.status);
            EXPECT_EQ(log.responseBytes, static_cast<std::int64_t>(c.received.size()));
            EXPECT_FALSE(log.cutShort);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (upstream.endedByProxy() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(upstream.endedByProxy(), 2);
    }
}

// An interim reply (103 Early Hints) reaches an HTTP/1.1 client as it comes,
// before the upstream has sent the reply's own head; an HTTP/1.0 client, to
// which no interim reply may be sent, gets the reply alone. Either way the
// log has the reply's own status.
TEST_F(ReverseProxyTest, InterimRepliesReachOnlyClientsThatTakeThem) {
    const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    const std::uint16_t port = startServer();
    std::size_t exchanges = 0;
    for (const std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
        SCOPED_TRACE(version);
        // The upstream holds its reply back until the client has had the
        // hints (an HTTP/1.0 client never gets them: it is let go at once).
        FakeUpstream upstream(hints, true, FakeUpstream::Ending::stayOpen);
        upstream.holdBack(reply);
        if (version == "HTTP/1.0") upstream.release();
        route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});
        RawClient client(port, 20);
        const std::string path = "/" + std::to_string(exchanges++);
        client.send("GET " + path + " " + version + "\r\nHost: shop.test\r\n\r\n");
        if (version == "HTTP/1.1") {
            EXPECT_EQ(client.readResponse(true).status, 103);
            upstream.release();
        }
        EXPECT_EQ(client.readToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        const auto log = findLog(waitForLogs(exchanges), "GET", "shop.test", path);
        EXPECT_EQ(log.statusCode, 200);
        EXPECT_FALSE(log.cutShort);
    }
}

// Interim replies promise the reply's own: an upstream that ends, fails or
// falls silent after them without it, or follows them with what is not
// HTTP, leaves the client a 502 after the interim heads it already has,
// never a connection that just ends. The log has the 502 that was sent.
TEST_F(ReverseProxyTest, AnUpstreamThatSendsOnlyInterimRepliesIsABadGateway) {
    const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
    const std::string closedBody = "Upstream proxy I/O error: the upstream closed the connection without a reply.";
    const std::string closed = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Length: 77\r\nConnection: close\r\nServer: ZentoQuarn/1.0\r\n\r\n" +
                               closedBody;
    const std::string notHTTP = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                "Content-Length: 59\r\nConnection: close\r\nServer: ZentoQuarn/1.0\r\n\r\n"
                                "Upstream proxy I/O error: the upstream's reply is not HTTP.";
    const std::string failed = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\n";
    struct Case {
        std::string name;
        std::string reply;
        FakeUpstream::Ending ending;
        std::string version;
        std::string received; // every byte, or for a failure whose text is the system's, how it begins
        bool exact = true;
    };
    const std::vector<Case> cases = {
        {"ends", hints, FakeUpstream::Ending::close, "HTTP/1.1", hints + closed},
        {"ends after two", "HTTP/1.1 100 Continue\n\n" + hints, FakeUpstream::Ending::close, "HTTP/1.1",
         "HTTP/1.1 100 Continue\n\n" + hints + closed},
        {"ends within a status line", hints + "HTTP/1.1 2", FakeUpstream::Ending::close, "HTTP/1.1", hints + notHTTP},
        {"not HTTP", hints + "NOT HTTP\r\n\r\n", FakeUpstream::Ending::stayOpen, "HTTP/1.1", hints + notHTTP},
        {"resets", hints, FakeUpstream::Ending::reset, "HTTP/1.1", hints + failed, false},
        {"falls silent", hints, FakeUpstream::Ending::stayOpen, "HTTP/1.1", hints + failed, false},
        // An HTTP/1.0 client never had the hints.
        {"ends, HTTP/1.0", hints, FakeUpstream::Ending::close, "HTTP/1.0", closed},
    };
    QuarnHTTPServer::ClientLimits limits;
    limits.upstreamSilence = std::chrono::milliseconds(500);
    server->setClientLimits(limits);
    const std::uint16_t port = startServer();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        FakeUpstream upstream(c.reply, true, c.ending);
        route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});
        const std::string path = "/" + std::to_string(i);
        RawClient client(port, 20);
        client.send("GET " + path + " " + c.version + "\r\nHost: shop.test\r\n\r\n");
        const std::string received = client.readToEnd();
        if (c.exact) {
            EXPECT_EQ(received, c.received);
        } else {
            EXPECT_TRUE(received.starts_with(c.received)) << received;
            EXPECT_NE(received.find("\r\n\r\nUpstream proxy I/O error: "), std::string::npos) << received;
        }
        const auto log = findLog(waitForLogs(i + 1), "GET", "shop.test", path);
        EXPECT_EQ(log.statusCode, 502);
        EXPECT_FALSE(log.cutShort);
        if (c.exact) {
            EXPECT_EQ(log.responseBytes, static_cast<std::int64_t>(c.received.size() - c.received.rfind("\r\n\r\n") - 4));
        }
    }
}

// No wait on an upstream outlasts the client or the upstream's silence limit:
// a client that leaves while the upstream says nothing, or has sent only
// part of its status line, ends the exchange at once, and an upstream silent
// past the limit, before its reply or within it, ends it too. Each ends the upstream's connection; a reply that had
// begun is logged cut.
TEST_F(ReverseProxyTest, NoWaitOnTheUpstreamOutlastsTheClientOrTheSilenceLimit) {
    const std::uint16_t port = startServer();
    struct Case {
        std::string name;
        std::string reply; // sent before the upstream falls silent
        bool clientLeaves;
        int status;
        bool cut;
        std::string received = {}; // what a client that stays receives of a reply
    };
    const std::vector<Case> cases = {
        {"client leaves before a reply", "", true, 502, true},
        {"client leaves within the status line", "HTTP/1.1 2", true, 502, true},
        {"client leaves within a reply", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", true, 200, true},
        {"silent before a reply", "", false, 502, false},
        {"silent within a reply", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", false, 200, true,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhalf"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        FakeUpstream upstream(c.reply, true, FakeUpstream::Ending::stayOpen);
        // Where the client leaves, only its end can end the exchange in time.
        QuarnHTTPServer::ClientLimits limits;
        limits.upstreamSilence = c.clientLeaves ? std::chrono::minutes(5) : std::chrono::milliseconds(500);
        server->setClientLimits(limits);
        route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});
        const std::string path = std::string("/").append(std::to_string(i));
        {
            RawClient client(port, 20);
            client.send(get(path, "shop.test"));
            if (!c.clientLeaves) {
                const std::string received = client.readToEnd();
                if (c.status == 502) {
                    EXPECT_TRUE(received.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << received;
                } else {
                    EXPECT_EQ(received, c.received);
                }
            } else {
                // Gone once the upstream has the request, or the reply's head
                // came. It leaves with a reset, which says it is gone whether
                // the proxy has begun its wait or not (an end alone would be a
                // half-close, after which the reply is still owed).
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (upstream.requests().empty() && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (c.reply.find("\r\n\r\n") != std::string::npos) client.readResponse(true);
                client.leaveWithReset();
            }
        }
        const auto log = findLog(waitForLogs(i + 1), "GET", "shop.test", path);
        EXPECT_EQ(log.statusCode, c.status);
        EXPECT_EQ(log.cutShort, c.cut);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (upstream.endedByProxy() < 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(upstream.endedByProxy(), 1);
    }
}

// Over TLS the close alert is what tells a client that a reply ending with
// the connection is whole: it follows a close-delimited reply its upstream
// ended in order, and never one a crash of the upstream cut (a reset), which
// the client must see as cut and the log records as cut.
TEST_F(ReverseProxyTest, AReplyCutByItsUpstreamIsNeverSealedWithACloseAlert) {
    tls->ensureRootCA();
    server->start(0, 0, true);
    waitFor([&] { return !statuses.empty() && statuses.back().httpRunning && statuses.back().httpsRunning; });
    const std::string httpsPort = std::to_string(server->currentStatus().httpsPort);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + std::string(300'000, 'x');
    struct Case {
        FakeUpstream::Ending ending;
        bool cut;
    };
    std::size_t exchanges = 0;
    for (const Case& c : {Case{FakeUpstream::Ending::close, false}, Case{FakeUpstream::Ending::reset, true}}) {
        SCOPED_TRACE(c.cut ? "reset" : "orderly end");
        FakeUpstream upstream(reply, true, c.ending);
        route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});
        const std::string path = std::string("/").append(std::to_string(exchanges++));
        const auto fetched = runProgram(
            "curl", {"-sS", "--max-time", "60", "--cacert", tls->rootCertPEMURL().string(), "--resolve",
                     "shop.test:" + httpsPort + ":127.0.0.1", "-o", "/dev/null", "-w", "%{size_download}",
                     "https://shop.test:" + httpsPort + path});
        if (c.cut) {
            EXPECT_NE(fetched.exitCode, 0) << "a cut reply was taken for whole: " << fetched.out;
        } else {
            EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
            EXPECT_EQ(fetched.out, "300000");
        }
        const auto log = findLog(waitForLogs(exchanges), "GET", "shop.test", path);
        EXPECT_TRUE(log.isHTTPS);
        EXPECT_EQ(log.statusCode, 200);
        EXPECT_EQ(log.cutShort, c.cut);
        EXPECT_GT(log.responseBytes, 0);
    }
}

// Bad bytes are judged as they arrive: an upstream that sends a few bytes of
// something else and stays open is not waited on.
TEST(UpstreamReply, TheStatusLineIsJudgedAtTheFirstByteThatBreaksIt) {
    struct Case {
        std::string bytes;
        QuarnUpstreamReply::StatusLine verdict;
        int status = 0;
    };
    using Line = QuarnUpstreamReply::StatusLine;
    const std::vector<Case> cases = {
        {"N", Line::invalid},
        {"HTTP/1.1 2", Line::pending},
        {"HTTP/1.1 20x", Line::invalid},
        {"HTTP/1.1 200", Line::pending},
        {"HTTP/1.1 200\r\n", Line::valid, 200},
        {"HTTP/1.1 204 No Content\r\n", Line::valid, 204},
        {"HTTP/1.0 302 Found\n", Line::valid, 302},
        {"HTTP/1.1 200 OK\rX", Line::invalid},
        {"HTTP/1.1  200 OK\r\n", Line::invalid},
        {"HTTP/11 200 OK\r\n", Line::invalid},
        {"HTTP/1.1 600 Nope\r\n", Line::invalid},
        {"HTTP/1.1 200 O\x01K\r\n", Line::invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        QuarnUpstreamReply reply;
        reply.observe(platform::bytesFromString(c.bytes));
        EXPECT_EQ(reply.statusLine(), c.verdict);
        EXPECT_EQ(reply.statusCode(), c.status);
    }
    QuarnUpstreamReply endedEarly;
    endedEarly.observe(platform::bytesFromString("HTTP/1.1 2"));
    endedEarly.finish();
    EXPECT_EQ(endedEarly.statusLine(), Line::invalid);

    // The body is counted across reads; HEAD replies and 304s have none.
    QuarnUpstreamReply whole;
    whole.observe(platform::bytesFromString("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"));
    whole.observe(platform::bytesFromString("def"));
    whole.finish();
    EXPECT_FALSE(whole.cutShort());
    QuarnUpstreamReply head(true);
    head.observe(platform::bytesFromString("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n"));
    head.finish();
    EXPECT_FALSE(head.cutShort());
}

// A reply is known whole only when nothing more of it can follow: a final
// reply with no body, with all the body its Content-Length announced, or
// with its last chunk and trailers. An interim reply and one that ends with
// the connection never are; what follows a whole reply is no part of it.
TEST(UpstreamReply, IsWholeOnlyWhenItsFramingSaysSo) {
    struct Case {
        std::string bytes;
        bool bodyless;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab", false, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", false, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", true, true},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, true},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, true},
        {"HTTP/1.1 100 Continue\r\n\r\n", false, false},
        {"HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, true},
        {"HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab", false, false},
        {"HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", true, true},
        // A switch of protocols is no interim reply: what follows it is not HTTP.
        {"HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n0\r\n\r\n", false, true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n", false, true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", false, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n0\r\n\r\n", false, false},
        // Chunks are framed as strictly as a request's: a bare LF is no line end.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\r\n\r\n", false, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\n0\r\n\r\n", false, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\na", false, false},
        {"HTTP/1.0 200 OK\r\n\r\nuntil the end", false, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, false},
        {"HTTP/1.1 2", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        QuarnUpstreamReply reply(c.bodyless);
        reply.observe(platform::bytesFromString(c.bytes));
        EXPECT_EQ(reply.whole(), c.whole);
    }

    struct Beyond {
        std::string reply; // a whole reply
        bool bodyless;
    };
    for (const Beyond& c : {Beyond{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab", false},
                            Beyond{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", true},
                            Beyond{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", false}}) {
        SCOPED_TRACE(c.reply);
        QuarnUpstreamReply reply(c.bodyless);
        EXPECT_EQ(reply.observe(platform::bytesFromString(c.reply + "HTTP/1.1 200 OK\r\n")), c.reply.size());
        EXPECT_EQ(reply.observe(platform::bytesFromString("more")), 0u);
        EXPECT_TRUE(reply.whole());
    }
}

// The head is read the same however the upstream's reads cut it: at a CR,
// between CR and LF, inside a name, or a byte at a time. A line up to the
// longest one followed is read; a longer one leaves the body's length unknown.
TEST(UpstreamReply, TheHeadReadsTheSameWhereverTheReadsCutIt) {
    struct Case {
        std::string name;
        std::string bytes;
        bool cutShort; // once the upstream has ended after these bytes
    };
    const std::string longValue(65'536 - std::string("X-Long: \r").size(), 'a');
    const std::vector<Case> cases = {
        {"body complete", "HTTP/1.1 200 OK\r\nServer: x\r\nContent-Length: 6\r\n\r\nabcdef", false},
        {"body short", "HTTP/1.1 200 OK\r\nServer: x\r\nContent-Length: 6\r\n\r\nabc", true},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 6\n\nabc", true},
        {"empty values, any case", "HTTP/1.1 200 OK\r\nX-Empty:\r\nX-Blank: \r\ncontent-LENGTH:4\r\n\r\nabc", true},
        {"a CR inside a line", "HTTP/1.1 200 OK\r\nX-A: b\rContent-Length: 4\r\n\r\nabc", false},
        {"head unfinished", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", true},
        {"chunked, no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n", true},
        {"chunked to its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b\r\nabc\r\n0\r\nT: 1\r\n\r\n",
         false},
        {"lengths disagree", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 8\r\n\r\n", false},
        {"longest line read", "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\nContent-Length: 9\r\n\r\n", true},
        {"longer line not read", "HTTP/1.1 200 OK\r\nX-Long: a" + longValue + "\r\nContent-Length: 9\r\n\r\n", false},
        {"after interim replies, whole",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef",
         false},
        {"after an interim reply, short",
         "HTTP/1.1 103 Early Hints\r\nContent-Length: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc", true},
    };
    const auto verdict = [](const std::vector<std::string_view>& reads) {
        QuarnUpstreamReply reply;
        for (std::string_view read : reads) reply.observe(platform::bytesFromString(read));
        reply.finish();
        EXPECT_EQ(reply.statusCode(), 200);
        return reply.cutShort();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view bytes = c.bytes;
        EXPECT_EQ(verdict({bytes}), c.cutShort);
        // Every cut of a short reply; around the line ends of a long one.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            const std::string_view around = bytes.substr(cut > 2 ? cut - 2 : 0, 4);
            const bool nearLineEnd = around.find_first_of("\r\n") != std::string_view::npos;
            if (bytes.size() > 1'024 && !nearLineEnd) continue;
            EXPECT_EQ(verdict({bytes.substr(0, cut), bytes.substr(cut)}), c.cutShort) << "cut at " << cut;
        }
        std::vector<std::string_view> bytewise;
        for (std::size_t i = 0; i < bytes.size(); ++i) bytewise.push_back(bytes.substr(i, 1));
        EXPECT_EQ(verdict(bytewise), c.cutShort) << "a byte at a time";
    }
}


// Interim replies lead the reply: however the reads cut them, the bytes they
// took are counted (so that they can be left out for a client that must not
// get them), and the reply's own status follows them. One that ends after
// its interim replies alone is cut short, with the last interim status.
TEST(UpstreamReply, InterimRepliesLeadTheReply) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n";
    const std::string own = "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok";
    const std::string bytes = interim + own;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        QuarnUpstreamReply reply;
        std::size_t taken = reply.observe(platform::bytesFromString(bytes.substr(0, cut)));
        EXPECT_EQ(reply.begun(), cut >= std::string("HTTP/1.1 100 Continue\r\n").size());
        taken += reply.observe(platform::bytesFromString(bytes.substr(cut)));
        EXPECT_EQ(taken, bytes.size());
        EXPECT_EQ(reply.interimBytes(), interim.size());
        EXPECT_EQ(reply.statusCode(), 201);
        EXPECT_TRUE(reply.whole());
    }
    QuarnUpstreamReply hintsOnly;
    hintsOnly.observe(platform::bytesFromString(interim));
    hintsOnly.finish();
    EXPECT_EQ(hintsOnly.statusCode(), 103);
    EXPECT_FALSE(hintsOnly.whole());
    EXPECT_TRUE(hintsOnly.cutShort());
}

// A client whose connection ends after the reply gets the final head with
// "Connection: close" in place of the head's own connection fields (RFC 9110
// section 7.6.1), the rest as it came, and the same bytes wherever the
// upstream's reads cut them: head lines read as the reply's reader reads
// them, a bare LF included, and nothing else of the head is touched.
TEST(UpstreamReply, TheClosingHeadIsTheSameWhereverTheReadsCutIt) {
    struct Case {
        std::string name;
        std::string reply;
        std::string sent;
    };
    const std::string longValue(70'000, 'a');
    const std::vector<Case> cases = {
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 3\nX-Up: bare\n\nhi\n",
         "HTTP/1.1 200 OK\nContent-Length: 3\nX-Up: bare\nConnection: close\n\nhi\n"},
        {"a bare LF ends the empty line only", "HTTP/1.1 200 OK\r\nX-Up: x\r\n\nline1\r\n\r\nline2",
         "HTTP/1.1 200 OK\r\nX-Up: x\r\nConnection: close\n\nline1\r\n\r\nline2"},
        {"interim CR LF, final bare LF",
         "HTTP/1.1 103 Early Hints\r\nConnection: keep-alive\r\n\r\nHTTP/1.1 200 OK\nContent-Length: 2\n\nok",
         "HTTP/1.1 103 Early Hints\r\nConnection: keep-alive\r\n\r\n"
         "HTTP/1.1 200 OK\nContent-Length: 2\nConnection: close\n\nok"},
        {"interim bare LF, final CR LF",
         "HTTP/1.1 100 Continue\n\nHTTP/1.1 103 Early Hints\nLink: </a>\n\nHTTP/1.1 200 OK\r\n\r\nbody",
         "HTTP/1.1 100 Continue\n\nHTTP/1.1 103 Early Hints\nLink: </a>\n\n"
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"},
        {"hop fields, a folded one too",
         "HTTP/1.1 200 OK\r\nKeep-Alive: timeout=5,\r\n max=9\r\nX-A: 1\r\nConnection: X-B\r\nx-b: 2\r\n"
         "Proxy-Connection: keep-alive\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        // The client must find the reply's end where the proxy found it.
        {"framing named as an option",
         "HTTP/1.1 200 OK\r\nConnection: Content-Length, Transfer-Encoding\r\nContent-Length: 2\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
        {"already says close", "HTTP/1.1 200 OK\r\nConnection: keep-alive, CLOSE\r\nKeep-Alive: x\r\n\r\nbody",
         "HTTP/1.1 200 OK\r\nConnection: keep-alive, CLOSE\r\nKeep-Alive: x\r\n\r\nbody"},
        {"a CR inside a line", "HTTP/1.1 200 OK\r\nX-A: b\rConnection: keep-alive\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nX-A: b\rConnection: keep-alive\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"head unfinished", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n",
         "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n"},
        {"head too long to rewrite", "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\nConnection: keep-alive\r\n\r\n"},
    };
    const auto sent = [](const std::vector<std::string_view>& reads) {
        QuarnUpstreamReply reply;
        QuarnClosingReplyCopy copy(0);
        std::string out;
        for (std::string_view read : reads) {
            platform::Bytes bytes = platform::bytesFromString(read);
            bytes.resize(reply.observe(bytes));
            const platform::Bytes passed = copy.pass(std::move(bytes), reply);
            out.append(passed.begin(), passed.end());
        }
        const platform::Bytes rest = copy.finish();
        return out.append(rest.begin(), rest.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view bytes = c.reply;
        EXPECT_EQ(sent({bytes}), c.sent);
        if (bytes.size() > 1'024) continue;
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            EXPECT_EQ(sent({bytes.substr(0, cut), bytes.substr(cut)}), c.sent) << "cut at " << cut;
        }
        std::vector<std::string_view> bytewise;
        for (std::size_t i = 0; i < bytes.size(); ++i) bytewise.push_back(bytes.substr(i, 1));
        EXPECT_EQ(sent(bytewise), c.sent) << "a byte at a time";
    }

    // Interim replies an HTTP/1.0 client does not get were left out before
    // the copy began: it begins where the final head does.
    QuarnUpstreamReply reply;
    const std::string interim = "HTTP/1.1 103 Early Hints\n\n";
    platform::Bytes bytes = platform::bytesFromString(interim + "HTTP/1.1 200 OK\nX-A: 1\n\n");
    reply.observe(bytes);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(interim.size()));
    QuarnClosingReplyCopy copy(reply.interimBytes());
    EXPECT_EQ(platform::stringFromBytes(copy.pass(std::move(bytes), reply)),
              "HTTP/1.1 200 OK\nX-A: 1\nConnection: close\n\n");
}

TEST_F(ReverseProxyTest, AnswersBadGatewayForAnUnreachableUpstreamOrAnInvalidTarget) {
    const RefusingPort refusing;
    const std::uint16_t closedPort = refusing.port();
    const std::uint16_t port = startServer();
    LocalSite other = proxySite("   ");
    other.domain = "broken.test";
    other.name = "broken";
    route({proxySite("127.0.0.1:" + std::to_string(closedPort)), other});

    const auto started = std::chrono::steady_clock::now();
    const WireResponse unreachable = exchange(port, get("/", "shop.test"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
    EXPECT_EQ(unreachable.status, 502);
    EXPECT_EQ(unreachable.header("content-type"), "text/plain; charset=utf-8");
    // The refusal is the answer: no wait for the connect time-out.
    EXPECT_EQ(unreachable.body, "ZentoQuarn could not reach upstream 127.0.0.1:" + std::to_string(closedPort) +
                                    " (Connection failed: Connection refused).");

    const WireResponse invalid = exchange(port, get("/", "broken.test"));
    EXPECT_EQ(invalid.status, 502);
    EXPECT_EQ(invalid.body, "Invalid proxy target URL for broken.test.");
    const WireResponse head = exchange(port, get("/", "broken.test", {}, "HEAD"), true);
    EXPECT_EQ(head.header("content-length"), std::to_string(invalid.body.size()));

    const auto seen = waitForLogs(3);
    EXPECT_EQ(findLog(seen, "GET", "shop.test", "/").responseBytes, static_cast<std::int64_t>(unreachable.body.size()));
    const auto invalidLog = findLog(seen, "GET", "broken.test", "/");
    EXPECT_EQ(invalidLog.statusCode, 502);
    EXPECT_EQ(invalidLog.responseBytes, 0);
}

// A header smuggled in with a bare line break never reaches the upstream: the
// client gets a 400 and the connection ends.
TEST_F(ReverseProxyTest, AHeaderWithALineBreakOrNULIsRefusedBeforeTheUpstream) {
    FakeUpstream upstream("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const std::uint16_t port = startServer();
    route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});
    for (const std::string& injected :
         {std::string("X-A: a\nTransfer-Encoding: chunked\r\n"), std::string("X-A: a\rX-Forwarded-Host: evil\r\n"),
          std::string("X-A: a\0b\r\n", 9), std::string("X-A\nX-Forwarded-Host: evil\r\n")}) {
        SCOPED_TRACE(injected);
        RawClient client(port);
        client.send("POST / HTTP/1.1\r\nHost: shop.test\r\n" + injected + "Content-Length: 4\r\n\r\ndata");
        const WireResponse refused = client.readResponse();
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, "Bad Request: Invalid character in header field");
        EXPECT_EQ(refused.header("connection"), "close");
        EXPECT_TRUE(client.serverClosed());
    }
    EXPECT_TRUE(upstream.requests().empty());
}

// An upstream that hangs up without a byte has not answered: a 502 that says
// so, logged as one. A reply already begun still just ends.
TEST_F(ReverseProxyTest, AnUpstreamThatClosesWithoutReplyingIsABadGateway) {
    const std::string body = "Upstream proxy I/O error: the upstream closed the connection without a reply.";
    FakeUpstream silent("");
    FakeUpstream partial("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
    const std::uint16_t port = startServer();
    LocalSite other = proxySite("127.0.0.1:" + std::to_string(partial.port()));
    other.domain = "partial.test";
    other.name = "partial";
    route({proxySite("127.0.0.1:" + std::to_string(silent.port())), other});

    const WireResponse reply = exchange(port, get("/", "shop.test"));
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body, body);
    RawClient client(port);
    client.send(get("/", "partial.test"));
    EXPECT_EQ(client.readToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhalf");

    const auto seen = waitForLogs(2);
    const auto silentLog = findLog(seen, "GET", "shop.test", "/");
    EXPECT_EQ(silentLog.statusCode, 502);
    EXPECT_EQ(silentLog.responseBytes, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(findLog(seen, "GET", "partial.test", "/").statusCode, 200);
}

TEST_F(ReverseProxyTest, RelaysAWebSocketInBothDirections) {
    FakeUpstream upstream("");
    const std::uint16_t port = startServer();
    route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});

    {
        RawClient client(port);
        client.send("GET /hmr HTTP/1.1\r\nHost: shop.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: abc\r\n\r\n");
        const WireResponse switching = client.readResponse(true);
        EXPECT_EQ(switching.status, 101);
        // Any bytes pass; these look like a reply head so the client can read
        // the echo back without knowing when it ends.
        const std::string frame = "HTTP/1.1 299 Echo\r\nX-Frame: ping\r\n\r\n";
        client.send(frame);
        const WireResponse echoed = client.readResponse(true);
        EXPECT_EQ(echoed.head, frame);
    }
    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nConnection: Upgrade\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find("Connection: close"), std::string::npos);
    const auto seen = waitForLogs(1);
    EXPECT_EQ(seen[0].statusCode, 101);
    EXPECT_EQ(seen[0].upstreamKind, "ws-proxy");
}

// An upgrade the upstream refuses reaches the client as the upstream sent it
// and is logged with the upstream's status, not as a switch.
TEST_F(ReverseProxyTest, AWebSocketUpgradeTheUpstreamRefusesIsLoggedWithItsStatus) {
    const std::string refusal = "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 2\r\n\r\nno";
    FakeUpstream upstream(refusal, false);
    const std::uint16_t port = startServer();
    route({proxySite("127.0.0.1:" + std::to_string(upstream.port()))});

    RawClient client(port);
    client.send("GET /hmr HTTP/1.1\r\nHost: shop.test\r\nUpgrade: websocket\r\nConnection: Upgrade, X-Secret\r\n"
                "X-Secret: s\r\nSec-WebSocket-Key: abc\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), refusal);
    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nUpgrade: websocket\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find("X-Secret: s"), std::string::npos);
    const auto seen = waitForLogs(1);
    EXPECT_EQ(seen[0].statusCode, 426);
    EXPECT_EQ(seen[0].upstreamKind, "ws-proxy");
}

// Whichever handler answers, and whether the connection carries on or ends
// after it, each exchange is logged once, with what went out.
TEST_F(ReverseProxyTest, EachExchangeIsLoggedOnceWhicheverHandlerAnswers) {
    const std::string reply = "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok";
    const std::string received = "HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    FakeUpstream upstream(reply);
    FakeUpstream socketUpstream("");
    const RefusingPort refusing;
    const std::uint16_t closedPort = refusing.port();
    const fs::path files = temp / "files";
    fs::create_directories(files);
    writeFile(files / "app.js", "alert(1)");
    const auto site = [&](const std::string& domain, SiteServingKind kind, std::string target = {}) {
        LocalSite made = staticSite(domain, files);
        made.kind = kind;
        if (!target.empty()) made.proxyTargetURL = std::move(target);
        return made;
    };
    LocalSite secure = site("secure.test", SiteServingKind::staticFiles);
    secure.httpsEnabled = true;
    const auto local = [](std::uint16_t to) { return "127.0.0.1:" + std::to_string(to); };
    route({site("files.test", SiteServingKind::staticFiles), secure, site("php.test", SiteServingKind::php),
           site("proxy.test", SiteServingKind::reverseProxy, local(upstream.port())),
           site("ws.test", SiteServingKind::reverseProxy, local(socketUpstream.port())),
           site("refused.test", SiteServingKind::reverseProxy, local(closedPort)),
           site("broken.test", SiteServingKind::reverseProxy, "   ")});
    server->start(0, 0, true);
    waitFor([&] { return !statuses.empty() && statuses.back().httpRunning && statuses.back().httpsRunning; });
    const std::uint16_t port = server->currentStatus().httpPort;

    struct Case {
        std::string method, host, target, extra;
        int status;
        std::int64_t bytes;
        std::string kind;
    };
    const std::int64_t file = 8;
    const std::vector<Case> cases{
        {"GET", "files.test", "/app.js", "", 200, file, "static"},
        {"HEAD", "files.test", "/app.js", "", 200, file, "static"},
        {"GET", "files.test", "/app.js?part", "Range: bytes=0-4\r\n", 206, 5, "static"},
        {"GET", "files.test", "/app.js?same", "If-None-Match: *\r\n", 304, 0, "static"},
        // The host's own short replies count the bytes of their bodies.
        {"GET", "files.test", "/missing.js", "", 404, 27, "static"},
        {"GET", "files.test", "/.env", "", 403, 39, "static"},
        {"GET", "files.test", "/%zz", "", 400, 21, "static"},
        {"GET", "localhost", "/", "", 200, -1, "dashboard"},
        {"GET", "nowhere.test", "/", "", 404, -1, "dashboard"},
        {"GET", "localhost", "/zentoquarn-ca.cer", "", 200, -1, "system"},
        {"GET", "secure.test", "/", "", 307, -1, "https-redirect"},
        {"GET", "php.test", "/", "", 502, -1, "php"},
        {"GET", "proxy.test", "/", "", 201, static_cast<std::int64_t>(received.size()), "proxy"},
        {"GET", "ws.test", "/", "Upgrade: websocket\r\nConnection: Upgrade\r\n", 101, 0, "ws-proxy"},
        {"GET", "refused.test", "/", "", 502, -1, "proxy"},
        {"GET", "broken.test", "/", "", 502, 0, "proxy"},
    };
    for (const Case& sent : cases) {
        SCOPED_TRACE(sent.method + " " + sent.host + sent.target);
        RawClient client(port);
        client.send(get(sent.target, sent.host, sent.extra, sent.method));
        const WireResponse response = client.readResponse(true);
        EXPECT_EQ(response.status, sent.status);
    }
    waitForLogs(cases.size());
    // Joined: every log the server would deliver is in.
    server->shutdown();
    std::lock_guard guard(lock);
    EXPECT_EQ(logs.size(), cases.size());
    for (const Case& sent : cases) {
        SCOPED_TRACE(sent.method + " " + sent.host + sent.target);
        const auto same = [&](const QuarnRequestLog& log) {
            return log.method == sent.method && log.host == sent.host && log.path == sent.target;
        };
        EXPECT_EQ(std::count_if(logs.begin(), logs.end(), same), 1);
        const QuarnRequestLog log = findLog(logs, sent.method, sent.host, sent.target);
        EXPECT_EQ(log.statusCode, sent.status);
        EXPECT_EQ(log.upstreamKind, sent.kind);
        if (sent.bytes >= 0) {
            EXPECT_EQ(log.responseBytes, sent.bytes);
        }
    }
}

// An upstream spoken to over TLS must prove its name with a certificate that
// chains to the system's store or to our own root; the reply then passes
// through unchanged.
TEST_F(ReverseProxyTest, SpeaksTLSToAnHTTPSUpstreamAndChecksItsCertificate) {
    const std::string reply = "HTTP/1.1 201 Created\r\nContent-Length: 6\r\n\r\nsecret";
    const std::string passed = "HTTP/1.1 201 Created\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
    QuarnTLSManager stranger(temp.path() / "other-ca");
    const std::uint16_t port = startServer();
    struct Case {
        std::string upstreamName;  // what the proxy target names
        std::string certifiedName; // whom the upstream's certificate names
        QuarnTLSManager* authority;
        bool accepted;
    };
    for (const Case& c : {Case{"127.0.0.1", "127.0.0.1", tls.get(), true},
                          Case{"localhost", "localhost", tls.get(), true},
                          Case{"127.0.0.1", "localhost", tls.get(), false},   // another name
                          Case{"127.0.0.1", "127.0.0.1", &stranger, false}}) { // another authority
        SCOPED_TRACE(c.upstreamName + " certified as " + c.certifiedName);
        auto upstream = CannedLoopbackServer::tcp(reply, c.authority->identity(c.certifiedName));
        const std::string where = c.upstreamName + ":" + std::to_string(upstream->port());
        route({proxySite("https://" + where)});

        RawClient client(port);
        client.send(get("/", "shop.test"));
        const std::string received = client.readToEnd();
        if (c.accepted) {
            EXPECT_EQ(received, passed);
        } else {
            EXPECT_TRUE(received.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << received;
            EXPECT_NE(received.find("ZentoQuarn could not reach upstream " + where + " ("), std::string::npos)
                << received;
            EXPECT_NE(received.find("certificate verify failed"), std::string::npos) << received;
        }
    }
}

// PHP sites through the server, with real PHP workers.
class PHPSiteTest : public HTTPServerFixture {
protected:
    std::shared_ptr<PHPWorkerPool> pool = PHPWorkerPool::make(temp.path() / "runtime", std::nullopt, 60, 0.2);
    LocalSite site = makePHPProject(temp.path() / "shop");

    PHPSiteTest() { server = QuarnHTTPServer::make(tls, 2, pool); }

    // The built-in server ends its replies by closing the connection, so the
    // body is everything after the head.
    static std::string bodyUntilClose(std::uint16_t port, const std::string& request) {
        RawClient client(port);
        client.send(request);
        const std::string reply = client.readToEnd();
        const auto end = reply.find("\r\n\r\n");
        return end == std::string::npos ? reply : reply.substr(end + 4);
    }
    void TearDown() override {
        HTTPServerFixture::TearDown();
        pool->stopAll();
    }
};

TEST_F(PHPSiteTest, ServesFilesFromDiskAndTheRestThroughTheWorker) {
    const std::uint16_t port = startServer();
    route({site});

    const WireResponse asset = exchange(port, get("/css/app.css", "shop.test"));
    EXPECT_EQ(asset.body, "body{}");
    EXPECT_EQ(exchange(port, get("http://shop.test/css/app.css?v=1", "other.test")).body, "body{}")
        << "an absolute target is looked up on disk by its path";
    EXPECT_EQ(pool->activeWorkerCount(), 0) << "a file from disk starts no worker";
    const WireResponse hidden = exchange(port, get("/.env", "shop.test"));
    EXPECT_EQ(hidden.status, 403);

    // Even a client asking for keep-alive sees the connection end after the reply.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bodyUntilClose(port, get("/blog/hello", "shop.test:" + std::to_string(port), "Connection: keep-alive\r\n")),
              "front|/index.php|/index.php|off||shop.test:" + std::to_string(port) + "|shop.test|")
        << "the worker sees the client's own Host";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    EXPECT_EQ(bodyUntilClose(port, "POST /form HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 4\r\n\r\ndata"),
              "front|/index.php|/index.php|off||shop.test|shop.test|data");
    // A POST to a real file is the worker's to answer, not the disk's.
    EXPECT_EQ(bodyUntilClose(port, "POST /css/app.css HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 0\r\n\r\n"),
              "body{}");
    EXPECT_EQ(bodyUntilClose(port, get("/hello.php", "shop.test")), "hello from php");
    EXPECT_EQ(pool->activeWorkerCount(), 1);

    const auto seen = waitForLogs(6);
    EXPECT_EQ(findLog(seen, "GET", "shop.test", "/css/app.css").upstreamKind, "php-static");
    EXPECT_EQ(findLog(seen, "POST", "shop.test", "/css/app.css").upstreamKind, "php");
    const auto hiddenLog = findLog(seen, "GET", "shop.test", "/.env");
    EXPECT_EQ(hiddenLog.upstreamKind, "php-static");
    EXPECT_EQ(hiddenLog.responseBytes, 39) << "the body of the refusal went out";
    const auto frontLog = findLog(seen, "GET", "shop.test", "/blog/hello");
    EXPECT_EQ(frontLog.upstreamKind, "php");
    EXPECT_EQ(frontLog.statusCode, 200);
}

// What a PHP application would read as its own X-Forwarded-Host never gets
// to the worker; nor does a request whose worker dies unanswered pass as a 200.
TEST_F(PHPSiteTest, RefusesSmuggledHeadersAndReportsAWorkerThatDiesWithoutReplying) {
    writeFile(temp.path() / "shop" / "public" / "forwarded.php",
              "<?php echo $_SERVER['HTTP_X_FORWARDED_HOST'] ?? '', '|', $_SERVER['HTTP_X_A'] ?? '';\n");
    writeFile(temp.path() / "shop" / "public" / "dies.php", "<?php posix_kill(getmypid(), SIGKILL);\n");
    const std::uint16_t port = startServer();
    route({site});

    RawClient smuggler(port);
    smuggler.send("GET /forwarded.php HTTP/1.1\r\nHost: shop.test\r\nX-A: a\nX-Forwarded-Host: evil.example\r\n\r\n");
    const WireResponse refused = smuggler.readResponse();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "Bad Request: Invalid character in header field");
    EXPECT_TRUE(smuggler.serverClosed());
    EXPECT_EQ(pool->activeWorkerCount(), 0) << "the request never reached a worker";
    EXPECT_EQ(bodyUntilClose(port, get("/forwarded.php", "shop.test", "X-A: a\r\n")), "shop.test|a");

    const WireResponse died = exchange(port, get("/dies.php", "shop.test"));
    EXPECT_EQ(died.status, 502);
    EXPECT_EQ(died.body, "Upstream proxy I/O error: the upstream closed the connection without a reply.");
    const auto seen = waitForLogs(2);
    const auto diedLog = findLog(seen, "GET", "shop.test", "/dies.php");
    EXPECT_EQ(diedLog.statusCode, 502);
    EXPECT_EQ(diedLog.upstreamKind, "php");
}

// Over HTTPS the worker learns that the client came encrypted, and on which
// port, so the application builds https:// links.
TEST_F(PHPSiteTest, TellsTheWorkerTheClientCameOverHTTPS) {
    tls->ensureRootCA();
    site.httpsEnabled = true;
    route({site});
    server->start(0, 0, true);
    waitFor([&] { return !statuses.empty() && statuses.back().httpsRunning; });
    const std::string httpsPort = std::to_string(server->currentStatus().httpsPort);

    const auto result = runProgram("curl", {"-sS", "--max-time", "60", "--cacert", tls->rootCertPEMURL().string(),
                                            "--resolve", "shop.test:" + httpsPort + ":127.0.0.1",
                                            "https://shop.test:" + httpsPort + "/blog/hello"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "front|/index.php|/index.php|on|" + httpsPort + "|shop.test:" + httpsPort + "|shop.test|");
    EXPECT_TRUE(waitForLogs(1)[0].isHTTPS);
}

// A page that loads several PHP-routed resources at once, right after the
// start or after the worker was stopped: every request waits until the
// worker accepts connections, not only the one that started it.
TEST_F(PHPSiteTest, ABurstOnAColdWorkerIsAnsweredWhole) {
    constexpr int kBurst = 8;
    const std::uint16_t port = startServer();
    route({site});
    for (const char* when : {"first start", "start after a stop"}) {
        SCOPED_TRACE(when);
        std::vector<std::string> replies(kBurst);
        std::latch together(kBurst);
        std::vector<std::thread> clients;
        for (int i = 0; i < kBurst; ++i) {
            clients.emplace_back([&, i] {
                try {
                    RawClient client(port);
                    together.arrive_and_wait();
                    client.send(get("/page/" + std::to_string(i), "shop.test"));
                    replies[i] = client.readToEnd();
                } catch (const std::exception& error) {
                    replies[i] = error.what();
                }
            });
        }
        for (std::thread& client : clients) client.join();
        int answered = 0;
        for (const std::string& reply : replies) {
            if (reply.starts_with("HTTP/1.1 200") && reply.ends_with("|shop.test|")) ++answered;
        }
        EXPECT_EQ(answered, kBurst) << replies[0] << "\n" << replies[kBurst - 1];
        EXPECT_EQ(pool->activeWorkerCount(), 1) << "one worker serves them all";
        pool->stopAll();
    }
}

TEST_F(PHPSiteTest, AnswersBadGatewayWhenNoWorkerStarts) {
    const std::uint16_t port = startServer();
    site.documentRoot = (temp.path() / "gone").string();
    route({site});
    const WireResponse reply = exchange(port, "POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body, "ZentoQuarn PHP Worker Error: Document root does not exist: " + site.documentRoot);
    EXPECT_EQ(waitForLogs(1)[0].upstreamKind, "php");
}

} // namespace
