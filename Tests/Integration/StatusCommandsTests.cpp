/*
 * Runs the `selftest` and `status` commands and checks their exit codes and printed lines in two
 * situations: ports where nothing listens, and loopback servers that answer. Each test writes its
 * ports to the settings file before it runs a command, because the settings are what tie the
 * command to the test's servers. The output is then split into lines and compared by position.
 * Lines whose content depends on timing or on the machine are matched as patterns, the others as
 * exact text.
 */
#include "Integration/SiteCommandFixture.hpp"
#include "ZentoQuarnCore/CannedLoopbackServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <re2/re2.h>

#include <sstream>

using zentotest::CannedLoopbackServer;

namespace {

// getline drops the newline and yields nothing after a final one, so "a\nb\n" gives two entries
// and the size is the number of printed lines. Blank lines inside the text do count, and empty
// text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

class StatusCommandsTest : public SiteCommandFixture {
protected:
    // Filled by position in the order dns, http, https, smtp, dump. All five share one type, so
    // two swapped values would still compile and only show up as wrong report lines.
    struct Ports {
        std::uint16_t dns, http, https, smtp, dump;
    };

    void writeSettings(const Ports& ports, bool enableHTTPS) {
        nlohmann::json settings = {{"primaryTLD", "test"},     {"dnsPort", ports.dns},   {"httpPort", ports.http},
                                   {"httpsPort", ports.https}, {"smtpPort", ports.smtp}, {"dumpPort", ports.dump},
                                   {"enableHTTPSServer", enableHTTPS}};
        // A test may call this before any command has created the folder. An existing folder is
        // accepted too, so a test can write its settings a second time to change one of them.
        std::filesystem::create_directories(productFolder());
        zentotest::writeFile(settingsFile(), settings.dump());
    }
};

TEST_F(StatusCommandsTest, SelfTestAgainstNothingFailsEachProbe) {
    // One unused port stands for all five servers, so each probe meets a closed port and the
    // expected text needs only one number.
    const std::uint16_t p = zentotest::unusedLoopbackPort();
    const std::string port = std::to_string(p);
    writeSettings({p, p, p, p, p}, true);

    auto result = run({"selftest"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The times can be compared literally because a failed probe is expected to print 0.0 ms. HTTP
    // and HTTPS show "-" where a status code would be, and the notes repeat each failure with its
    // port.
    EXPECT_EQ(result.out, "DNS   : FAIL (0.0 ms)\n"
                          "HTTP  : FAIL (- · 0.0 ms)\n"
                          "HTTPS : FAIL (- · 0.0 ms · Connection failed: Connection refused)\n"
                          "Notes : DNS loopback query failed on :" +
                              port + " · HTTP loopback probe failed on :" + port + " · HTTPS :" + port +
                              " probe failed (Connection failed: Connection refused)\n");

    // With HTTPS off, the DNS, HTTP and notes lines remain, three instead of four. The run still
    // exits with 1 because the other two probes fail. `test` is used here as another name for
    // `selftest`.
    writeSettings({p, p, p, p, p}, false);
    result = run({"test"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(lines(result.out).size(), 3u) << "no HTTPS line when HTTPS is off:\n" << result.out;
}

TEST_F(StatusCommandsTest, StatusAgainstNothingShowsEverythingDownAndExitsZero) {
    const std::uint16_t p = zentotest::unusedLoopbackPort();
    const std::string port = std::to_string(p);
    writeSettings({p, p, p, p, p}, false);

    auto result = run({"status"});
    // Unlike `selftest`, `status` only reports: servers that are down do not make it fail.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto report = lines(result.out);
    // An assertion, not an expectation, because the checks below index up to report[10] and would
    // read past the end of a shorter report.
    ASSERT_EQ(report.size(), 11u) << result.out;
    EXPECT_EQ(report[0], "ZentoQuarn Status");
    EXPECT_EQ(report[1], "  Wildcard TLDs : *.test, *.localtest, *.zento");
    EXPECT_EQ(report[2], "  Sites         : 0 total (0 HTTPS) · 0 parked folders");
    EXPECT_EQ(report[3], "  DNS           : 127.0.0.1:" + port + " [DOWN]");
    EXPECT_EQ(report[4], "  HTTP          : 127.0.0.1:" + port + " [DOWN]");
    // A server switched off in the settings is shown as disabled, which is distinct from one that
    // should answer and does not.
    EXPECT_EQ(report[5], "  HTTPS         : 127.0.0.1:" + port + " [DISABLED]");
    EXPECT_EQ(report[6], "  SMTP Catcher  : 127.0.0.1:" + port + " [DOWN]");
    EXPECT_EQ(report[7], "  Dump Server   : 127.0.0.1:" + port + " [DOWN]");
    // The last three lines depend on how the machine is set up, so any of the four states passes,
    // provided some explanation follows the dash.
    EXPECT_TRUE(RE2::FullMatch(report[8], R"(  DNS Resolver  : (active|notConfigured|conflict|unavailable) — .+)"))
        << report[8];
    EXPECT_TRUE(RE2::FullMatch(report[9], R"(  Port 80/443   : (active|notConfigured|conflict|unavailable) — .+)"))
        << report[9];
    EXPECT_TRUE(RE2::FullMatch(report[10], R"(  Root CA Trust : (active|notConfigured|conflict|unavailable) — .+)"))
        << report[10];
    EXPECT_FALSE(std::filesystem::exists(sitesFile())) << "status writes nothing";
}

// A registry or settings file that cannot be read is not an empty one: the
// status names the file and why, fails, and still shows the servers.
TEST_F(StatusCommandsTest, AnUnreadableFileFailsTheStatusButTheServersAreShown) {
    const std::uint16_t p = zentotest::unusedLoopbackPort();
    const std::string port = std::to_string(p);
    writeSettings({p, p, p, p, p}, false);
    ok({"link", "shop"}, makeProject("shop"));
    const std::string whole = zentotest::readFile(sitesFile());
    // Half of a JSON object lacks its closing brace, so parsing is bound to fail although the file
    // exists and is not empty.
    zentotest::writeFile(sitesFile(), whole.substr(0, whole.size() / 2));

    auto result = run({"status"});
    EXPECT_EQ(result.exitCode, 1);
    auto report = lines(result.out);
    ASSERT_EQ(report.size(), 11u) << result.out;
    EXPECT_EQ(report[2], "  Sites         : unknown, sites.json cannot be read");
    EXPECT_EQ(report[4], "  HTTP          : 127.0.0.1:" + port + " [DOWN]");
    EXPECT_TRUE(report[10].starts_with("  Root CA Trust : ")) << report[10];
    // The compared prefix stops before the line number, so the test does not depend on where the
    // cut falls.
    EXPECT_TRUE(result.err.starts_with("Error reading sites.json: The existing file " + sitesFile().string() +
                                       " could not be read (parse error at line "))
        << result.err;
    EXPECT_EQ(zentotest::readFile(sitesFile()), whole.substr(0, whole.size() / 2)) << "status writes nothing";

    // The roles are swapped: the registry is whole again and the settings break off before a
    // value. The site count must return, which shows that one unreadable file does not hide what
    // the other one says.
    zentotest::writeFile(sitesFile(), whole);
    zentotest::writeFile(settingsFile(), "{\"httpPort\": ");
    result = run({"status"});
    EXPECT_EQ(result.exitCode, 1);
    report = lines(result.out);
    ASSERT_EQ(report.size(), 11u) << result.out;
    EXPECT_EQ(report[2], "  Sites         : 1 total (0 HTTPS) · 0 parked folders");
    EXPECT_TRUE(result.err.starts_with("Error reading settings.json: The existing file " + settingsFile().string() +
                                       " could not be read ("))
        << result.err;
}

TEST_F(StatusCommandsTest, EverythingAnsweringPasses) {
    zentoquarn::QuarnTLSManager ca(productFolder() / "certs");
    zentoquarn::QuarnDNSServer dns({"test"});
    // Port 0 lets the system choose a free port, so the real number can only be read after the
    // start.
    dns.start(0);
    const std::uint16_t dnsPort = dns.currentStatus().listeningPort;
    auto http = CannedLoopbackServer::tcp("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    // The certificate comes from the authority kept in the product's own certs folder, which is
    // what lets the probe report "TLS verified by Root CA".
    auto https = CannedLoopbackServer::tcp("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                                           ca.identity("zentoquarn.test"));
    auto smtp = CannedLoopbackServer::tcp(std::nullopt);
    auto dump = CannedLoopbackServer::tcp(std::nullopt);
    writeSettings({dnsPort, http->port(), https->port(), smtp->port(), dump->port()}, true);
    ok({"link", "shop", "--https"}, makeProject("shop"));

    auto result = run({"selftest"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto report = lines(result.out);
    ASSERT_EQ(report.size(), 4u) << result.out;
    // Measured times differ from run to run, so only their form is checked: digits, a point and
    // one decimal.
    EXPECT_TRUE(RE2::FullMatch(report[0], R"(DNS   : PASS \(\d+\.\d ms\))")) << report[0];
    EXPECT_TRUE(RE2::FullMatch(report[1], R"(HTTP  : PASS \(200 · \d+\.\d ms\))")) << report[1];
    EXPECT_TRUE(RE2::FullMatch(report[2],
                               R"(HTTPS : PASS \(200 · \d+\.\d ms · TLS verified by Root CA · SNI zentoquarn\.test\))"))
        << report[2];
    EXPECT_EQ(report[3], "Notes : DNS 127.0.0.1:" + std::to_string(dnsPort) +
                             " resolved zentoquarn.test → 127.0.0.1 · HTTP :" + std::to_string(http->port()) +
                             " → 200 · HTTPS :" + std::to_string(https->port()) +
                             " → 200 (TLS verified by Root CA · SNI zentoquarn.test)");

    result = run({"status"});
    EXPECT_EQ(result.exitCode, 0);
    const auto status = lines(result.out);
    ASSERT_EQ(status.size(), 11u) << result.out;
    EXPECT_EQ(status[2], "  Sites         : 1 total (1 HTTPS) · 0 parked folders");
    // Entries 3 to 7 are DNS, HTTP, HTTPS, SMTP and dump. The three after them describe the
    // machine and are left out.
    for (std::size_t line = 3; line <= 7; ++line) {
        EXPECT_NE(status[line].find(" [UP]"), std::string::npos) << status[line];
    }
}

} // namespace
