/*
 * Checks two plain records: which running servers count as the core stack, and what makes two
 * request log entries equal. No server is started; the fields are set by hand.
 */
#include "ZentoQuarnCore/Models/QuarnRequestLog.hpp"
#include "ZentoQuarnCore/Models/QuarnServerStatus.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;

TEST(QuarnServerStatus, CoreStackIsDNSAndHTTP) {
    // The dump server alone counts as something running, but not as the core stack.
    const QuarnServerStatus dumpOnly{.dumpRunning = true, .dumpPort = 23517};
    EXPECT_TRUE(dumpOnly.isAnyRunning());
    EXPECT_FALSE(dumpOnly.isCoreStackRunning());
    EXPECT_FALSE(dumpOnly.lastError);

    const QuarnServerStatus core{.dnsRunning = true, .httpRunning = true, .httpsRunning = false};
    EXPECT_TRUE(core.isAnyRunning());
    EXPECT_TRUE(core.isCoreStackRunning());
    EXPECT_FALSE(QuarnServerStatus{}.isAnyRunning());
}

TEST(QuarnRequestLog, RecordsDifferingOnlyInIdAreNotEqual) {
    const QuarnRequestLog log{.method = "GET", .host = "blog.test", .path = "/", .statusCode = 200,
                              .upstreamKind = "static"};
    // Copying takes the id along, so equality holds until the id is replaced.
    QuarnRequestLog copy = log;
    EXPECT_EQ(copy, log);
    copy.id = platform::UUID();
    EXPECT_NE(copy, log);
}
