/*
 * Runs the bridge's self-test against small loopback servers with scripted replies and checks both
 * the result fields and the notes joined from them. Each test starts the servers it needs, passes
 * their ports to the fixture and waits for the finished result; an unused port plays a service
 * that is down. Where HTTPS is verified, a certificate authority in a temporary folder signs the
 * server's identity and is also handed to the self-test as the root to check against.
 */
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/CannedLoopbackServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/NetworkTestSupport.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using zentoquarn::QuarnDNSServer;
using zentoquarn::QuarnTLSManager;
using zentoquarn::SelfTestResult;
using zentoquarn::SystemBridgeService;
using zentotest::CannedLoopbackServer;

namespace {

using Clock = std::chrono::steady_clock;

class SelfTestFixture : public ::testing::Test {
protected:
    // Blocks until the self-test is done. The TLD is always "test", so the probes ask for
    // zentoquarn.test and certificates must carry that name. Without a TLS manager the certificate
    // is not verified.
    SelfTestResult run(std::uint16_t dnsPort, std::uint16_t httpPort, std::optional<std::uint16_t> httpsPort,
                       QuarnTLSManager* tlsManager = nullptr) {
        return zentotest::runOn(runtime_, service_.runSelfTest(dnsPort, httpPort, httpsPort, "test", tlsManager));
    }

    // A DNS responder for the default TLDs.
    std::uint16_t startDNS() {
        // Port 0 lets the system pick a free port, so the real number can be read only after the
        // start.
        dns_.start(0);
        return dns_.currentStatus().listeningPort;
    }

    platform::ServerRuntime runtime_{"selftest.test", 1};
    SystemBridgeService service_;
    QuarnDNSServer dns_{{"test"}};
};

TEST_F(SelfTestFixture, EverythingAnsweringPassesWithItsNotes) {
    zentotest::TempDir dir;
    QuarnTLSManager ca(dir / "ca");
    const std::uint16_t dnsPort = startDNS();
    auto http = CannedLoopbackServer::tcp("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto https = CannedLoopbackServer::tcp("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n",
                                           ca.identity("zentoquarn.test"));

    const SelfTestResult result = run(dnsPort, http->port(), https->port(), &ca);

    // The 302 from the HTTPS server counts as a pass: a redirect shows that something answers.
    EXPECT_TRUE(result.allPassed());
    EXPECT_EQ(result.dnsResolvedIP, "127.0.0.1");
    EXPECT_GT(result.dnsLatencyMs, 0);
    EXPECT_EQ(result.httpStatusCode, 200);
    EXPECT_EQ(result.httpsStatusCode, 302);
    // An answered probe reports at least 0.1 ms, which tells it apart from the 0 of a probe
    // without an answer.
    EXPECT_GE(result.httpsLatencyMs, 0.1);
    EXPECT_EQ(result.httpsTLSDetail, "TLS verified by Root CA · SNI zentoquarn.test");
    const std::string d = std::to_string(dnsPort), h = std::to_string(http->port()),
                      s = std::to_string(https->port());
    // The three parts come in the fixed order DNS, HTTP, HTTPS, and the HTTPS part repeats the TLS
    // detail in brackets.
    EXPECT_EQ(result.notes, "DNS 127.0.0.1:" + d + " resolved zentoquarn.test → 127.0.0.1 · HTTP :" + h +
                                " → 200 · HTTPS :" + s + " → 302 (TLS verified by Root CA · SNI zentoquarn.test)");
}

TEST_F(SelfTestFixture, NothingListeningFailsEveryProbe) {
    // One closed port serves all three probes, as nothing has to listen on it.
    const std::uint16_t port = zentotest::unusedLoopbackPort();
    const SelfTestResult result = run(port, port, port);

    EXPECT_FALSE(result.dnsLoopbackOK);
    EXPECT_FALSE(result.dnsResolvedIP);
    EXPECT_EQ(result.dnsLatencyMs, 0);
    EXPECT_FALSE(result.httpLoopbackOK);
    EXPECT_EQ(result.httpLatencyMs, 0);
    EXPECT_FALSE(result.httpsLoopbackOK);
    ASSERT_TRUE(result.httpsTLSDetail);
    const std::string p = std::to_string(port);
    EXPECT_EQ(result.notes, "DNS loopback query failed on :" + p + " · HTTP loopback probe failed on :" + p +
                                " · HTTPS :" + p + " probe failed (" + *result.httpsTLSDetail + ")");
    // Only the start is compared, because the rest is the reason given for the failed connection
    // and may differ between systems.
    EXPECT_NE(result.httpsTLSDetail->find("Connection failed: "), std::string::npos) << *result.httpsTLSDetail;
}

TEST_F(SelfTestFixture, SkippedHTTPSLeavesNoTraceAndNeverPassesAll) {
    const std::uint16_t dnsPort = startDNS();
    auto http = CannedLoopbackServer::tcp("HTTP/1.1 200 OK\r\n\r\n");
    // A missing port and port 0 both mean that HTTPS is skipped. It then leaves no detail, latency
    // or note, and the run as a whole still does not count as passed.
    for (const std::optional<std::uint16_t>& httpsPort : {std::optional<std::uint16_t>(), std::optional<std::uint16_t>(0)}) {
        const SelfTestResult result = run(dnsPort, http->port(), httpsPort);
        EXPECT_TRUE(result.dnsLoopbackOK);
        EXPECT_TRUE(result.httpLoopbackOK);
        EXPECT_FALSE(result.allPassed());
        EXPECT_FALSE(result.httpsTLSDetail);
        EXPECT_EQ(result.httpsLatencyMs, 0);
        EXPECT_EQ(result.notes.find("HTTPS"), std::string::npos) << result.notes;
    }
}

TEST_F(SelfTestFixture, StatusLineDecidesTheHTTPProbe) {
    struct Case {
        std::string reply;
        bool ok;
        std::optional<int> code;
    };
    const std::uint16_t port = zentotest::unusedLoopbackPort();
    // A 404 passes because the server did answer, while a 503 fails but keeps its code. A reply
    // without a proper status line gives no code, and "20x" is not cut down to 20.
    for (const Case& c : {Case{"HTTP/1.1 404 Not Found\r\n\r\n", true, 404},
                          Case{"HTTP/1.1 503 Service Unavailable\r\n\r\n", false, 503},
                          Case{"HELLO\r\n\r\n", false, std::nullopt},
                          Case{"HTTP/1.1 20x Odd\r\n\r\n", false, std::nullopt}}) {
        auto http = CannedLoopbackServer::tcp(c.reply);
        const SelfTestResult result = run(port, http->port(), std::nullopt);
        EXPECT_EQ(result.httpLoopbackOK, c.ok) << c.reply;
        EXPECT_EQ(result.httpStatusCode, c.code) << c.reply;
        EXPECT_GE(result.httpLatencyMs, 0.1) << "a reply keeps its latency: " << c.reply;
    }
}

TEST_F(SelfTestFixture, ADNSAnswerOtherThanLoopbackFails) {
    auto dns = CannedLoopbackServer::udp([](const platform::Bytes& query) -> std::optional<platform::Bytes> {
        // A DNS message starts with its ID, high byte first: the bytes 0x12 0x34 read as 0x1234.
        EXPECT_NE(query.at(0) << 8 | query.at(1), 0) << "the transaction ID is never 0";
        // Builds a regular answer and then changes the address alone, so the probe can fail for no
        // other reason.
        auto reply = zentoquarn::QuarnDNSWireCodec::buildResponse(query, {"test"}, 60).responseData;
        // The A answer's address is the last four bytes.
        const std::uint8_t address[] = {10, 0, 0, 1};
        std::copy_n(address, 4, reply.end() - 4);
        return reply;
    });
    const SelfTestResult result = run(dns->port(), zentotest::unusedLoopbackPort(), std::nullopt);
    EXPECT_FALSE(result.dnsLoopbackOK);
    // The wrong address is still reported, and so is the latency, which separates a bad answer
    // from none.
    EXPECT_EQ(result.dnsResolvedIP, "10.0.0.1");
    EXPECT_GT(result.dnsLatencyMs, 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(result.notes.rfind("DNS loopback query failed on :" + std::to_string(dns->port()) + " · ", 0), 0u)
        << result.notes;
}

// Servers that take the request and never answer: each probe gives up after
// its receive time-out instead of waiting forever.
TEST_F(SelfTestFixture, SilentServersAreBoundedByTheReceiveTimeout) {
    zentotest::TempDir dir;
    QuarnTLSManager ca(dir / "ca");
    auto dns = CannedLoopbackServer::udp([](const platform::Bytes&) { return std::nullopt; });
    auto http = CannedLoopbackServer::tcp(std::nullopt);
    // The identity is signed by the same authority the probe checks against, so a rejected
    // certificate cannot be what ends it early.
    auto https = CannedLoopbackServer::tcp(std::nullopt, ca.identity("zentoquarn.test"));

    const auto start = Clock::now();
    const SelfTestResult result = run(dns->port(), http->port(), https->port(), &ca);
    const double timeout = SystemBridgeService::selfTestReceiveTimeoutSeconds;
    // The probes run one after another, so their waits add up. With a time-out of 2 s, for
    // example, the run must take at least 5.5 s; the half second allows for timer slack.
    EXPECT_GE(Clock::now() - start, std::chrono::duration<double>(3 * timeout - 0.5));
    EXPECT_FALSE(result.dnsLoopbackOK);
    EXPECT_FALSE(result.httpLoopbackOK);
    EXPECT_FALSE(result.httpsLoopbackOK);
    EXPECT_EQ(result.httpsTLSDetail, "Network operation timed out.");
}

TEST_F(SelfTestFixture, HTTPSTrustComesFromTheProductRootOnly) {
    zentotest::TempDir dir;
    // Two managers in separate folders have separate roots, so each rejects what the other has
    // signed.
    QuarnTLSManager ours(dir / "ours");
    QuarnTLSManager foreign(dir / "foreign");
    auto stranger = CannedLoopbackServer::tcp("HTTP/1.1 200 OK\r\n\r\n", foreign.identity("zentoquarn.test"));
    auto wrongName = CannedLoopbackServer::tcp("HTTP/1.1 200 OK\r\n\r\n", ours.identity("other.test"));
    // DNS and HTTP get a closed port, which keeps their probes short; only the HTTPS fields matter
    // in this test.
    const std::uint16_t closed = zentotest::unusedLoopbackPort();

    // Not signed by our root: rejected during the handshake.
    SelfTestResult result = run(closed, closed, stranger->port(), &ours);
    EXPECT_FALSE(result.httpsLoopbackOK);
    ASSERT_TRUE(result.httpsTLSDetail);
    EXPECT_NE(result.httpsTLSDetail->find("Connection failed: "), std::string::npos) << *result.httpsTLSDetail;
    EXPECT_NE(result.notes.find("HTTPS :" + std::to_string(stranger->port()) + " probe failed (" +
                                *result.httpsTLSDetail + ")"),
              std::string::npos)
        << result.notes;

    // Signed by our root for another name: the host check fails.
    result = run(closed, closed, wrongName->port(), &ours);
    EXPECT_FALSE(result.httpsLoopbackOK);

    // Without a certificate authority any certificate is accepted.
    result = run(closed, closed, stranger->port(), nullptr);
    EXPECT_TRUE(result.httpsLoopbackOK);
    // The server rejected above now passes, and the detail claims only a handshake, not a check
    // against a root.
    EXPECT_EQ(result.httpsTLSDetail, "TLS handshake OK · SNI zentoquarn.test");
}

TEST_F(SelfTestFixture, TheRootIsCreatedForTheHTTPSProbe) {
    zentotest::TempDir dir;
    QuarnTLSManager ca(dir / "ca");
    // Building the manager alone writes no root certificate, so the file found at the end comes
    // from the self-test.
    ASSERT_FALSE(std::filesystem::exists(ca.rootCertDERURL()));
    const std::uint16_t closed = zentotest::unusedLoopbackPort();
    // The port is closed, so the root must be made even when no connection succeeds. The result
    // itself is not needed.
    run(closed, closed, closed, &ca);
    EXPECT_TRUE(std::filesystem::exists(ca.rootCertDERURL()));
}

} // namespace
