#include "ZentoQuarnCore/HTTPServerTestSupport.hpp"
#include "ZentoQuarnCore/LoopbackClient.hpp"

#include <re2/re2.h>

#include <filesystem>

using zentotest::RawClient;
using zentotest::runProgram;

namespace {

class HTTPSServer : public zentotest::HTTPServerFixture {
protected:
    std::uint16_t httpPort = 0;
    std::uint16_t httpsPort = 0;
    std::filesystem::path shopRoot = temp.path() / "shop";

    void startBoth() {
        zentotest::writeFile(shopRoot / "index.html", "<h1>shop</h1>");
        tls->ensureRootCA();  // clients trust it from the start
        auto shop = staticSite("shop.test", shopRoot, {"boutique.test"});
        shop.httpsEnabled = true;
        route({shop, staticSite("blog.test", temp.path() / "blog")});
        server->start(0, 0, true);
        waitFor([&] { return !statuses.empty() && statuses.back().httpRunning && statuses.back().httpsRunning; });
        httpPort = server->currentStatus().httpPort;
        httpsPort = server->currentStatus().httpsPort;
    }

    struct Handshake {
        std::string subject;  // the leaf's common name, empty when no certificate came
        std::string alpn;     // the chosen protocol, empty when none
    };

    // One handshake by openssl's own client; `serverName` absent sends no SNI.
    Handshake sClient(const std::optional<std::string>& serverName, const std::string& alpn = "http/1.1") {
        std::vector<std::string> args{"s_client", "-connect", "127.0.0.1:" + std::to_string(httpsPort)};
        if (serverName) {
            args.insert(args.end(), {"-servername", *serverName});
        } else {
            args.push_back("-noservername");
        }
        args.insert(args.end(), {"-alpn", alpn});
        const auto result = runProgram("openssl", args);
        Handshake handshake;
        RE2::PartialMatch(result.out, R"(subject=CN ?= ?([^,\n/]+))", &handshake.subject);
        RE2::PartialMatch(result.out, R"(ALPN protocol: (\S+))", &handshake.alpn);
        return handshake;
    }

    std::vector<std::string> curl(std::vector<std::string> args) {
        std::vector<std::string> all{"-sS", "--max-time", "60", "--cacert", tls->rootCertPEMURL().string()};
        for (const char* host : {"shop.test", "boutique.test", "api.shop.test"}) {
            all.push_back("--resolve");
            all.push_back(std::string(host) + ":" + std::to_string(httpsPort) + ":127.0.0.1");
            all.push_back("--resolve");
            all.push_back(std::string(host) + ":" + std::to_string(httpPort) + ":127.0.0.1");
        }
        all.insert(all.end(), args.begin(), args.end());
        const auto result = runProgram("curl", all);
        return {std::to_string(result.exitCode), result.out, result.err};
    }

    std::string https(const std::string& host) { return "https://" + host + ":" + std::to_string(httpsPort); }
};

TEST_F(HTTPSServer, TheCertificateFollowsTheServerName) {
    startBoth();
    struct Case {
        std::optional<std::string> serverName;
        std::string subject;
    };
    for (const Case& c : {Case{"shop.test", "shop.test"},
                          Case{"BOUTIQUE.test", "boutique.test"},  // an alias, in the letter case stored
                          Case{"api.shop.test", "shop.test"},       // one label under: the site's certificate
                          Case{"a.b.shop.test", "a.b.shop.test"},   // two labels under: its own
                          Case{std::nullopt, "zentoquarn.test"}}) {
        EXPECT_EQ(sClient(c.serverName).subject, c.subject) << c.serverName.value_or("(no server name)");
    }
}

TEST_F(HTTPSServer, AnUnregisteredNameGetsTheFallbackAndMintsNothing) {
    startBoth();
    EXPECT_EQ(sClient("evil.example").subject, "zentoquarn.test");
    EXPECT_FALSE(std::filesystem::exists(tls->leafCertificatePEMPath("evil.example")));
    // A disabled or unknown name under a TLD is no different.
    EXPECT_EQ(sClient("nobody.test").subject, "zentoquarn.test");
    EXPECT_FALSE(std::filesystem::exists(tls->leafCertificatePEMPath("nobody.test")));
    // Names a site answers but no certificate can carry get the fallback
    // too, rather than a silent close.
    EXPECT_EQ(sClient("shop.test.").subject, "zentoquarn.test");
    EXPECT_EQ(sClient("a_b.shop.test").subject, "zentoquarn.test");
}

TEST_F(HTTPSServer, OnlyHTTP11IsOfferedThroughALPN) {
    startBoth();
    EXPECT_EQ(sClient("shop.test", "h2,http/1.1").alpn, "http/1.1");
    EXPECT_EQ(sClient("shop.test", "h2").alpn, "");
}

TEST_F(HTTPSServer, VerifiedFetchesRunTheRequestLoopAsHTTPS) {
    startBoth();
    auto fetched = curl({https("shop.test") + "/index.html", https("api.shop.test") + "/index.html"});
    ASSERT_EQ(fetched[0], "0") << fetched[2];
    EXPECT_EQ(fetched[1], "<h1>shop</h1><h1>shop</h1>");
    const auto recorded = waitForLogs(2);
    EXPECT_TRUE(recorded[0].isHTTPS);
    EXPECT_EQ(recorded[0].host, "shop.test");

    // The plain-HTTP request of an HTTPS site is redirected; the redirect is followed over TLS.
    fetched = curl({"-L", "-w", " %{num_redirects}", "http://shop.test:" + std::to_string(httpPort) + "/index.html"});
    ASSERT_EQ(fetched[0], "0") << fetched[2];
    EXPECT_EQ(fetched[1], "<h1>shop</h1> 1");
}

// A target in absolute form names its site by its authority and is served,
// redirected and logged by the path and query it carries; one without a host
// names nothing and is refused.
TEST_F(HTTPSServer, AnAbsoluteTargetServesThePathItNames) {
    zentotest::writeFile(temp.path() / "blog" / "a.css", "a{}");
    startBoth();
    const std::string secure = "https://shop.test:" + std::to_string(httpsPort);
    struct Case {
        std::string target;
        int status;
        std::string body;     // for a 200 or 404, else empty
        std::string location; // for a redirect
        std::string logged;   // the path the log shows, when logged
    };
    const std::vector<Case> cases = {
        {"http://blog.test/a.css", 200, "a{}", "", "/a.css"},
        {"HTTP://user@blog.test:8080/a.css?v=1#top", 200, "a{}", "", "/a.css?v=1"},
        {"http://blog.test/missing.css?v=2", 404, "File not found: /missing.css", "", "/missing.css?v=2"},
        {"http://shop.test/a.css?v=1", 307, "", secure + "/a.css?v=1", "/a.css?v=1"},
        {"http://shop.test?x=1", 307, "", secure + "/?x=1", "/?x=1"},
        {"http://blog.test/zentoquarn-ca.cer", 200, zentotest::readFile(tls->rootCertDERURL()), "",
         "/zentoquarn-ca.cer"},
        {"http:///x", 400, "Bad Request: Empty host in request target", "", ""},
        {"http://user@:8080/x", 400, "Bad Request: Empty host in request target", "", ""},
    };
    std::size_t logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        RawClient client(httpPort);
        client.send("GET " + c.target + " HTTP/1.1\r\nHost: other.test\r\n\r\n");
        const auto response = client.readResponse();
        EXPECT_EQ(response.status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(response.body, c.body);
        }
        EXPECT_EQ(response.header("location"), c.location);
        if (c.logged.empty()) continue;
        const std::string host = c.target.find("shop.test") != std::string::npos ? "shop.test" : "blog.test";
        EXPECT_EQ(findLog(waitForLogs(++logged), "GET", host, c.logged).statusCode, c.status);
    }
}

// A connection the server ends carries a close alert before it closes, so the
// client can tell the end of the stream from a cut one: OpenSSL's own client
// reports a stream that stops without it, and a reply that only ends with the
// connection would be taken for a truncated one.
TEST_F(HTTPSServer, TheServerEndsAConnectionWithACloseAlert) {
    startBoth();
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: shop.test\r\nConnection: close\r\n\r\n";
    const std::string address = "127.0.0.1:" + std::to_string(httpsPort);
    const std::vector<std::string> arguments{"s_client",    "-quiet", "-connect", address,
                                             "-servername", "shop.test"};
    const auto result = runProgram("openssl", arguments, {{}, std::nullopt, request});
    EXPECT_NE(result.out.find("<h1>shop</h1>"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("unexpected eof"), std::string::npos) << result.err;
}

TEST_F(HTTPSServer, AConnectionCarriesAtMostAHundredRequestsOverTLS) {
    startBoth();
    std::vector<std::string> args{"-w", "%{num_connects}\\n"};
    for (int i = 0; i < 101; ++i) args.insert(args.end(), {"-o", "/dev/null", https("shop.test") + "/index.html"});
    const auto fetched = curl(args);
    ASSERT_EQ(fetched[0], "0") << fetched[2];
    int connects = 0;
    std::istringstream lines(fetched[1]);
    for (std::string line; std::getline(lines, line);) connects += std::stoi(line);
    EXPECT_EQ(connects, 2) << "the 101st request needs a new connection";
}

TEST_F(HTTPSServer, NonTLSAndStalledClientsAreClosedWithoutAnHTTPAnswer) {
    startBoth();
    {
        RawClient plain(httpsPort);
        plain.send("GET / HTTP/1.1\r\nHost: shop.test\r\n\r\n");
        EXPECT_EQ(plain.readToEnd().find("HTTP/"), std::string::npos);
    }
    {
        // The first bytes of a record, then nothing: closed after the read time-out.
        RawClient stalled(httpsPort);
        stalled.send(std::string("\x16\x03\x01", 3));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(stalled.serverClosed());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
    {
        RawClient silent(httpsPort);
        silent.shutdownWrite();
        EXPECT_TRUE(silent.serverClosed());
    }
    // The server goes on serving.
    EXPECT_EQ(sClient("shop.test").subject, "shop.test");
}

// The handshake has one deadline in all, the ClientHello read in the clear
// included: a client that trickles its ClientHello a byte at a time, each
// well within a read's time-out, is cut when the deadline passes.
TEST_F(HTTPSServer, AClientHelloTrickledInIsCutAtTheHandshakeDeadline) {
    zentoquarn::QuarnHTTPServer::ClientLimits limits;
    limits.tlsHandshake = std::chrono::milliseconds(800);
    server->setClientLimits(limits);
    startBoth();
    // A record header announcing 512 bytes, then the bytes one at a time.
    zentotest::LoopbackClient trickling(httpsPort);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(trickling.trickle(std::string("\x16\x03\x01\x02\x00", 5) + std::string(512, 'x'),
                                  std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    // A real handshake still fits.
    EXPECT_EQ(sClient("shop.test").subject, "shop.test");
}

// TLS 1.2 clients that take no ticket resume by their session's ID, whichever
// of the server's two workers takes the connection; a session is never
// resumed under another site's certificate.
TEST_F(HTTPSServer, ATLS12ClientResumesByItsSessionIDOnEveryWorker) {
    startBoth();
    const std::string session = (temp.path() / "session.pem").string();
    const auto connect = [&](const std::string& serverName, const std::string& sessionOption) {
        return runProgram("openssl", {"s_client", "-connect", "127.0.0.1:" + std::to_string(httpsPort), "-servername",
                                      serverName, "-tls1_2", "-no_ticket", sessionOption, session})
            .out;
    };
    ASSERT_NE(connect("shop.test", "-sess_out").find("New, TLSv1.2"), std::string::npos);
    constexpr int kConnections = 20;
    int resumed = 0;
    for (int i = 0; i < kConnections; ++i) {
        if (connect("shop.test", "-sess_in").find("Reused, TLSv1.2") != std::string::npos) ++resumed;
    }
    EXPECT_EQ(resumed, kConnections);
    EXPECT_NE(connect("blog.test", "-sess_in").find("New, TLSv1.2"), std::string::npos);
}

// A client that sends part of its ClientHello and then ends its stream has
// gone: its connection ends at once, not when the handshake's time runs out
// (the server would otherwise hold it, half closed, until then).
TEST_F(HTTPSServer, AClientThatEndsInsideItsClientHelloIsClosedAtOnce) {
    zentoquarn::QuarnHTTPServer::ClientLimits limits;
    limits.tlsHandshake = std::chrono::seconds(120);
    server->setClientLimits(limits);
    startBoth();
    RawClient partial(httpsPort);
    const auto began = std::chrono::steady_clock::now();
    // A record header announcing 512 bytes, and a fifth of them.
    partial.sendAndEnd(std::string("\x16\x03\x01\x02\x00", 5) + std::string(100, 'x'));
    EXPECT_TRUE(partial.serverClosed());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(sClient("shop.test").subject, "shop.test");
}

} // namespace
