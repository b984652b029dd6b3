#include "Support/RunningHost.hpp"
#include "Support/TakenPort.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/CannedLoopbackServer.hpp"
#include "ZentoQuarnRuntime/HostEvents.hpp"
#include "ZentoQuarnRuntime/ZentoQuarnHost.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Everything the runtime reports, kept in order, from any thread.
class RecordingEvents : public zentoquarn::HostEvents {
public:
    void status(const std::string& server, const std::string& text) override {
        record([&] { statuses_.push_back(server + ": " + text); });
    }
    void line(const std::string& text) override {
        record([&] { lines_.push_back(text); });
    }
    void requestLog(const zentoquarn::QuarnRequestLog& log) override {
        record([&] { requests_.push_back(log); });
    }

    // The first status line of `server` that starts with `prefix`, once it came.
    std::optional<std::string> waitForStatus(const std::string& server, const std::string& prefix) {
        std::unique_lock guard(lock_);
        std::optional<std::string> found;
        changed_.wait_for(guard, 30s, [&] {
            for (const std::string& status : statuses_) {
                if (status.starts_with(server + ": " + prefix)) found = status.substr(server.size() + 2);
            }
            return found.has_value();
        });
        return found;
    }
    std::optional<zentoquarn::QuarnRequestLog> waitForRequest() {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, 30s, [&] { return !requests_.empty(); })) return std::nullopt;
        return requests_.front();
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }
    std::vector<std::string> statusesOf(const std::string& server) {
        std::lock_guard guard(lock_);
        std::vector<std::string> found;
        for (const std::string& status : statuses_) {
            if (status.starts_with(server + ": ")) found.push_back(status.substr(server.size() + 2));
        }
        return found;
    }

private:
    void record(const std::function<void()>& change) {
        {
            std::lock_guard guard(lock_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> statuses_;
    std::vector<std::string> lines_;
    std::vector<zentoquarn::QuarnRequestLog> requests_;
};

// A loopback TCP port another program listens on, until `release`.
using zentotest::TakenPort;

std::uint16_t portIn(const std::string& status) {
    return static_cast<std::uint16_t>(std::stoi(status.substr(std::string("running on port ").size())));
}

TEST(ZentoQuarnHostRuntime, ReportsStatusLinesAndRequestsToItsEvents) {
    zentotest::TempDir home;
    std::map<std::string, std::optional<std::string>> environment;
    for (const auto& [name, value] : zentotest::homeEnvironment(home.path())) environment[name] = value;
    zentotest::ScopedEnvironment scoped(environment);

    RecordingEvents events;
    {
        zentoquarn::ZentoQuarnHost host(events, {.httpPort = 0, .httpsPort = 0, .dnsPort = 0, .smtpPort = 0,
                                                 .dumpPort = 0});
        EXPECT_TRUE(host.reload().empty());
        for (const char* server : {"DNS responder", "HTTP server", "SMTP mail catcher", "Dump server"}) {
            EXPECT_TRUE(events.waitForStatus(server, "running on port ")) << server;
        }
        const auto lines = events.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.front().starts_with("Registry loaded: 0 sites")) << lines.front();

        const auto http = events.waitForStatus("HTTP server", "running on port ");
        ASSERT_TRUE(http);
        const std::uint16_t port = portIn(*http);
        ASSERT_NE(port, 0);
        const auto curl = zentotest::runProgram(
            "curl", {"-s", "-o", "/dev/null", "-H", "Host: nowhere.test", "http://127.0.0.1:" + std::to_string(port) + "/probe"});
        EXPECT_EQ(curl.exitCode, 0) << curl.err;
        const auto request = events.waitForRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "GET");
        EXPECT_EQ(request->host, "nowhere.test");
        EXPECT_EQ(request->path, "/probe");

        // Queries are counted by the responder but change nothing the host
        // shows: its status is reported once, not once a query.
        const auto dns = events.waitForStatus("DNS responder", "running on port ");
        ASSERT_TRUE(dns);
        const std::string dnsPort = std::to_string(portIn(*dns));
        ASSERT_TRUE(events.waitForStatus("DNS responder", "running on port " + dnsPort + " (UDP and TCP)"));
        const std::vector<std::string> beforeQueries = events.statusesOf("DNS responder");
        for (int query = 0; query < 5; ++query) {
            const auto dig =
                zentotest::runProgram("dig", {"+short", "+tries=1", "+time=5", "@127.0.0.1", "-p", dnsPort, "a.test"});
            EXPECT_EQ(dig.exitCode, 0) << dig.err;
        }
        EXPECT_EQ(events.statusesOf("DNS responder"), beforeQueries);

        host.stop();
        EXPECT_TRUE(events.waitForStatus("HTTP server", "stopped"));
        EXPECT_TRUE(events.waitForStatus("DNS responder", "stopped"));
    }
}

// A port another program holds is said as in use under the name the user
// knows the server by (the HTTP server's HTTPS side is the "HTTPS server"); a
// reload once it is free starts what was left stopped, though no port
// changed; and a stop says that HTTPS stopped too.
TEST(ZentoQuarnHostRuntime, AReloadStartsWhatATakenPortLeftStopped) {
    zentotest::TempDir home;
    std::map<std::string, std::optional<std::string>> environment;
    for (const auto& [name, value] : zentotest::homeEnvironment(home.path())) environment[name] = value;
    zentotest::ScopedEnvironment scoped(environment);

    TakenPort https;
    TakenPort dump;
    RecordingEvents events;
    zentoquarn::ZentoQuarnHost host(events, {.httpPort = 0, .httpsPort = https.port(), .dnsPort = 0, .smtpPort = 0,
                                             .dumpPort = dump.port()});
    const auto failures = host.reload();
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& failure : failures) {
        EXPECT_EQ(failure.error, std::errc::address_in_use) << failure.listener << ": " << failure.reason;
    }
    const auto lines = events.lines();
    for (const std::string& expected :
         {"HTTPS server: port " + std::to_string(https.port()) +
              " is in use: pass --https-port N or set httpsPort in settings.json",
          "Dump server: port " + std::to_string(dump.port()) +
              " is in use: pass --dump-port N or set dumpPort in settings.json"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    EXPECT_TRUE(events.waitForStatus("HTTP server", "running on port "));

    https.release();
    dump.release();
    EXPECT_TRUE(host.reload().empty());
    EXPECT_TRUE(events.waitForStatus("HTTPS server", "running on port " + std::to_string(https.port())));
    EXPECT_TRUE(events.waitForStatus("Dump server", "running on port " + std::to_string(dump.port())));

    host.stop();
    const auto httpsStatuses = events.statusesOf("HTTPS server");
    ASSERT_FALSE(httpsStatuses.empty());
    EXPECT_EQ(httpsStatuses.back(), "stopped");
}

// HTTPS moved by the settings onto a port another program holds goes on
// serving on its former port, and the host says why; HTTP, whose port did
// not change, is never restarted. Once the port is free HTTPS moves there.
TEST(ZentoQuarnHostRuntime, HTTPSMovedOntoATakenPortStaysOnItsFormerPort) {
    zentotest::TempDir home;
    std::map<std::string, std::optional<std::string>> environment;
    for (const auto& [name, value] : zentotest::homeEnvironment(home.path())) environment[name] = value;
    zentotest::ScopedEnvironment scoped(environment);
    const auto settingsFile = home.path() / ".local/share/Kelvane/ZentoQuarn/settings.json";
    const auto askForHTTPSOn = [&](std::uint16_t port) {
        zentotest::writeFile(settingsFile, "{\"httpsPort\": " + std::to_string(port) + "}");
    };
    const auto answersHTTPS = [](std::uint16_t port) {
        return zentotest::runProgram("curl", {"-sk", "--max-time", "30", "-o", "/dev/null", "-w", "%{http_code}",
                                              "https://127.0.0.1:" + std::to_string(port) + "/"})
            .out;
    };

    const std::uint16_t former = zentotest::unusedLoopbackPort();
    askForHTTPSOn(former);
    RecordingEvents events;
    zentoquarn::ZentoQuarnHost host(
        events, {.httpPort = 0, .httpsPort = std::nullopt, .dnsPort = 0, .smtpPort = 0, .dumpPort = 0});
    ASSERT_TRUE(host.reload().empty());
    ASSERT_TRUE(events.waitForStatus("HTTPS server", "running on port " + std::to_string(former)));
    const auto httpStops = [&] {
        const auto statuses = events.statusesOf("HTTP server");
        return std::count(statuses.begin(), statuses.end(), "stopped");
    };
    const auto stopsAtStart = httpStops();

    TakenPort taken;
    askForHTTPSOn(taken.port());
    const auto failures = host.reload();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].listener, "HTTPS server");
    EXPECT_EQ(failures[0].port, taken.port());
    EXPECT_EQ(failures[0].error, std::errc::address_in_use);
    const auto lines = events.lines();
    const std::vector<std::string> expected{
        "HTTPS server: port " + std::to_string(taken.port()) +
            " is in use: pass --https-port N or set httpsPort in settings.json",
        "HTTPS server: staying on port " + std::to_string(former)};
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), expected);
    EXPECT_EQ(answersHTTPS(former), "200");
    EXPECT_EQ(events.statusesOf("HTTPS server").back(), "running on port " + std::to_string(former));

    taken.release();
    EXPECT_TRUE(host.reload().empty());
    EXPECT_TRUE(events.waitForStatus("HTTPS server", "running on port " + std::to_string(taken.port())));
    EXPECT_EQ(answersHTTPS(taken.port()), "200");
    EXPECT_NE(answersHTTPS(former), "200") << "the former port is let go";
    EXPECT_EQ(httpStops(), stopsAtStart) << "HTTP was restarted though its port never changed";
    host.stop();
}

// Both ports moved, the new HTTPS one taken: HTTP serves on its new port,
// HTTPS stays where it served.
TEST(ZentoQuarnHostRuntime, HTTPAndHTTPSMovedTogetherKeepHTTPSWhenItsNewPortIsTaken) {
    zentotest::TempDir home;
    std::map<std::string, std::optional<std::string>> environment;
    for (const auto& [name, value] : zentotest::homeEnvironment(home.path())) environment[name] = value;
    zentotest::ScopedEnvironment scoped(environment);
    const auto settingsFile = home.path() / ".local/share/Kelvane/ZentoQuarn/settings.json";
    const auto askFor = [&](std::uint16_t http, std::uint16_t https) {
        zentotest::writeFile(settingsFile, "{\"httpPort\": " + std::to_string(http) +
                                               ", \"httpsPort\": " + std::to_string(https) + "}");
    };
    const auto answers = [](const std::string& url) {
        return zentotest::runProgram("curl", {"-sk", "--max-time", "30", "-o", "/dev/null", "-w", "%{http_code}", url})
            .out;
    };

    const std::uint16_t formerHTTP = zentotest::unusedLoopbackPort();
    const std::uint16_t formerHTTPS = zentotest::unusedLoopbackPort();
    askFor(formerHTTP, formerHTTPS);
    RecordingEvents events;
    zentoquarn::ZentoQuarnHost host(
        events, {.httpPort = std::nullopt, .httpsPort = std::nullopt, .dnsPort = 0, .smtpPort = 0, .dumpPort = 0});
    ASSERT_TRUE(host.reload().empty());
    ASSERT_TRUE(events.waitForStatus("HTTPS server", "running on port " + std::to_string(formerHTTPS)));

    TakenPort taken;
    const std::uint16_t newHTTP = zentotest::unusedLoopbackPort();
    askFor(newHTTP, taken.port());
    const auto failures = host.reload();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].listener, "HTTPS server");
    EXPECT_EQ(failures[0].port, taken.port());
    const auto lines = events.lines();
    const std::vector<std::string> expected{
        "HTTPS server: port " + std::to_string(taken.port()) +
            " is in use: pass --https-port N or set httpsPort in settings.json",
        "HTTPS server: staying on port " + std::to_string(formerHTTPS)};
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), expected);
    EXPECT_TRUE(events.waitForStatus("HTTPS server", "running on port " + std::to_string(formerHTTPS)));
    EXPECT_EQ(answers("https://127.0.0.1:" + std::to_string(formerHTTPS) + "/"), "200");
    EXPECT_EQ(answers("http://127.0.0.1:" + std::to_string(newHTTP) + "/"), "200");
    EXPECT_NE(answers("http://127.0.0.1:" + std::to_string(formerHTTP) + "/"), "200") << "HTTP moved";
    host.stop();
}

} // namespace
