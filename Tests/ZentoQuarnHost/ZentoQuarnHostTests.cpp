#include "Platform/BuildInfo.hpp"
#include "ZentoQuarnHost/HostConsole.hpp"
#include "ZentoQuarnHost/HostOptions.hpp"
#include "ZentoQuarnHost/HostProgram.hpp"

#include <gtest/gtest.h>

using zentoquarn::HostOptions;

TEST(ZentoQuarnHost, BannerNamesTheHostAndItsVersion) {
    EXPECT_EQ(zentoquarn::HostProgram::banner().rfind(
                  "zentoquarn-host " + std::string(platform::BuildInfo::version()), 0),
              0u);
}

TEST(HostOptions, PortOverridesAndErrors) {
    const auto parsed = HostOptions::parse({"--http-port", "0", "--dns-port", "5353", "--no-request-log"});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(parsed));
    const auto& options = std::get<HostOptions>(parsed);
    EXPECT_EQ(options.httpPort, 0);
    EXPECT_EQ(options.dnsPort, 5353);
    EXPECT_TRUE(options.quietRequests);
    EXPECT_FALSE(std::get<HostOptions>(HostOptions::parse({})).httpPort.has_value());

    for (const auto& wrong :
         {std::vector<std::string>{"--http-port"}, {"--http-port", "65536"}, {"--dns-port", "-1"},
          {"--dns-port", "53x"}, {"extra"}}) {
        EXPECT_TRUE(std::holds_alternative<HostOptions::UsageError>(HostOptions::parse(wrong))) << wrong[0];
    }
}

TEST(HostOptions, WorkerCount) {
    const auto parsed = HostOptions::parse({"--workers", "3", "--http-port", "0"});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(parsed));
    EXPECT_EQ(std::get<HostOptions>(parsed).workers, 3u);
    EXPECT_EQ(std::get<HostOptions>(parsed).httpPort, 0);
    EXPECT_FALSE(std::get<HostOptions>(HostOptions::parse({})).workers.has_value());
    EXPECT_EQ(std::get<HostOptions>(HostOptions::parse({"--workers", "1024"})).workers, HostOptions::maxWorkers);
    EXPECT_NE(HostOptions::usage().find("--workers N"), std::string::npos);

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    for (const Case& wrong : std::vector<Case>{
             {{"--workers"}, "--workers needs a number of threads"},
             {{"--workers", "0"}, "--workers needs a whole number from 1 to 1024, not 0"},
             {{"--workers", "1025"}, "--workers needs a whole number from 1 to 1024, not 1025"},
             {{"--workers", "-2"}, "--workers needs a whole number from 1 to 1024, not -2"},
             {{"--workers", "4x"}, "--workers needs a whole number from 1 to 1024, not 4x"},
             {{"--workers", ""}, "--workers needs a whole number from 1 to 1024, not "},
             {{"--workers", "99999999999"}, "--workers needs a whole number from 1 to 1024, not 99999999999"},
         }) {
        const auto result = HostOptions::parse(wrong.arguments);
        ASSERT_TRUE(std::holds_alternative<HostOptions::UsageError>(result)) << wrong.message;
        EXPECT_EQ(std::get<HostOptions::UsageError>(result).message, wrong.message);
    }
}

TEST(HostConsole, RequestLogLine) {
    zentoquarn::QuarnRequestLog log;
    log.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    log.method = "GET";
    log.host = "shop.test";
    log.path = "/a?b=1";
    log.statusCode = 200;
    log.durationMs = 1.25;
    log.responseBytes = 512;
    log.siteName = "shop";
    log.upstreamKind = "static";
    EXPECT_EQ(zentoquarn::HostConsole::formatRequestLog(log),
              "2023-11-14T22:13:20Z GET http://shop.test/a?b=1 200 512 B 1.2 ms static (shop)");
    // A proxied reply that ended before the body it announced says so.
    log.upstreamKind = "proxy";
    log.cutShort = true;
    EXPECT_EQ(zentoquarn::HostConsole::formatRequestLog(log),
              "2023-11-14T22:13:20Z GET http://shop.test/a?b=1 200 512 B 1.2 ms proxy cut short (shop)");
}

// Targets that are not a path are not glued to the host as if they were one.
TEST(HostConsole, RequestLogLineOfATargetThatIsNoPath) {
    zentoquarn::QuarnRequestLog log;
    log.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    log.host = "plain.test";
    log.statusCode = 404;
    log.durationMs = 0.5;
    log.upstreamKind = "dashboard";
    log.method = "OPTIONS";
    log.path = "*";
    EXPECT_EQ(zentoquarn::HostConsole::formatRequestLog(log),
              "2023-11-14T22:13:20Z OPTIONS http://plain.test * 404 0 B 0.5 ms dashboard");
    log.method = "CONNECT";
    log.path = "shop.test:443";
    log.isHTTPS = true;
    EXPECT_EQ(zentoquarn::HostConsole::formatRequestLog(log),
              "2023-11-14T22:13:20Z CONNECT https://plain.test shop.test:443 404 0 B 0.5 ms dashboard");
}
