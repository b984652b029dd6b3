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
}
