#include "Platform/Iso8601.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;
namespace iso8601 = platform::iso8601;

TEST(Iso8601, FormatsUTCWithWholeSeconds) {
    auto time = sys_days{year{2026} / 12 / 14} + hours{5} + minutes{41} + seconds{55} + milliseconds{999};
    EXPECT_EQ(iso8601::format(time), "2026-12-14T05:41:55Z");
    EXPECT_EQ(iso8601::format(sys_days{year{1970} / 1 / 1}), "1970-01-01T00:00:00Z");
}

TEST(Iso8601, ParsesZuluAndOffsetsToTheSameInstant) {
    auto utc = iso8601::parse("2024-02-29T23:30:00Z");
    ASSERT_TRUE(utc);
    EXPECT_EQ(iso8601::format(*utc), "2024-02-29T23:30:00Z");
    EXPECT_EQ(iso8601::parse("2024-03-01T01:30:00+02:00"), utc);
    EXPECT_EQ(iso8601::parse("2024-02-29T20:00:00-03:30"), utc);
}

TEST(Iso8601, RejectsEverythingElse) {
    for (const char* text : {"", "2024-02-29", "2024-02-29T23:30:00", "2024-02-29T23:30:00.5Z",
                             "2024-02-29 23:30:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
                             "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z",
                             "2024-01-01T00:00:00Zjunk", "2024-01-01T00:00:00+0200", "24-01-01T00:00:00Z",
                             "2024-1-01T00:00:00Z", "2024-01-01T00:00:00z"}) {
        EXPECT_FALSE(iso8601::parse(text)) << text;
    }
}

// The system clock counts nanoseconds in 64 bits: 1677-09-21T00:12:43.145Z to
// 2262-04-11T23:47:16.854Z. A stored date outside that span is refused instead
// of wrapping round to another one.
TEST(Iso8601, DatesTheClockCannotHoldAreOutOfRange) {
    const auto latest = iso8601::parse("2262-04-11T23:47:16Z");
    ASSERT_TRUE(latest);
    EXPECT_EQ(*latest, floor<seconds>(system_clock::time_point::max()));
    const auto earliest = iso8601::parse("1677-09-21T00:12:44Z");
    ASSERT_TRUE(earliest);
    EXPECT_EQ(*earliest, ceil<seconds>(system_clock::time_point::min()));
    EXPECT_EQ(iso8601::format(*earliest), "1677-09-21T00:12:44Z");
    for (const char* text : {"2262-04-11T23:47:17Z", "2262-04-11T23:47:16-00:01", "1677-09-21T00:12:43Z",
                             "1677-09-21T00:12:44+00:01", "5026-01-01T00:00:00Z", "9999-12-31T23:59:59Z",
                             "0000-01-01T00:00:00Z"}) {
        EXPECT_FALSE(iso8601::parse(text)) << text;
    }
}
