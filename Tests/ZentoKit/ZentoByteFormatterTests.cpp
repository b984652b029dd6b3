/*
 * Pins the text that the formatter produces for sizes, durations, rates and CSV fields, mostly
 * through tables of input and expected output. The rows sit at the edges where a unit changes,
 * rounding carries over or input is unusable.
 */
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"

#include <cmath>
#include <gtest/gtest.h>

using zentokit::ZentoByteFormatter;

TEST(ZentoByteFormatter, FormatTable) {
    // Units step by 1000, and the unit is chosen before rounding: 999999 / 1000 is 999.999, which
    // prints as 1000.0 KB instead of moving up to MB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "0 B"},
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {1250, "1.2 KB"}, // an exact tie rounds to even, as printf does
        {1500, "1.5 KB"},
        {999999, "1000.0 KB"},
        {1000000, "1.0 MB"},
        {999999999, "1000.0 MB"},
        {1234567890, "1.23 GB"},
        {2000000000000, "2.00 TB"},
        {INT64_MAX, "9223372.04 TB"},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(ZentoByteFormatter::format(bytes), expected) << bytes;
    }
}

TEST(ZentoByteFormatter, SavingsPercent) {
    // (200 - 50) / 200 gives 75. A zero or negative original size gives 0, and growth gives a
    // negative percentage.
    EXPECT_DOUBLE_EQ(ZentoByteFormatter::savingsPercent(200, 50), 75);
    EXPECT_DOUBLE_EQ(ZentoByteFormatter::savingsPercent(0, 50), 0);
    EXPECT_DOUBLE_EQ(ZentoByteFormatter::savingsPercent(-10, 5), 0);
    EXPECT_DOUBLE_EQ(ZentoByteFormatter::savingsPercent(100, 150), -50);
}

TEST(ZentoByteFormatter, DurationTable) {
    // Seconds are rounded before they are split, so 3599.5 becomes 3600 and gains an hour field.
    // Hours don't roll over into days.
    const std::pair<double, const char*> cases[] = {
        {0.4, "00:00"},   {0.5, "00:01"},     {59.5, "01:00"},       {-10, "00:00"}, {3599, "59:59"},
        {3599.5, "1:00:00"}, {3661, "1:01:01"}, {90000, "25:00:00"}, {NAN, "00:00"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(ZentoByteFormatter::formatDuration(seconds), expected) << seconds;
    }
}

TEST(ZentoByteFormatter, RateTable) {
    const std::pair<double, const char*> cases[] = {
        {-1, "0 B/s"},         {NAN, "0 B/s"},          {999.4, "999 B/s"},      {999.6, "1000 B/s"},
        {1500, "1.5 KB/s"},    {999999, "1000.0 KB/s"}, {12e6, "12.0 MB/s"},     {2.5e9, "2.50 GB/s"},
    };
    for (const auto& [rate, expected] : cases) {
        EXPECT_EQ(ZentoByteFormatter::formatRate(rate), expected) << rate;
    }
}

TEST(ZentoByteFormatter, CsvSafeFieldTable) {
    // The apostrophe stops a spreadsheet from running the field as a formula. Only the first
    // character decides, so " =x" gets none.
    const std::pair<const char*, const char*> cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@cmd", "\"'@cmd\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {" =x", "\" =x\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=\"", "\"'=\"\"\""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ZentoByteFormatter::csvSafeField(text), expected) << text;
    }
}
