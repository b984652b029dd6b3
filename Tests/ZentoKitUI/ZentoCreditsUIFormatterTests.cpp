/*
 * Checks how credit amounts, byte counts and spending limits are turned into text, and how a typed
 * limit is read back. Tables pair each input with its exact result, including zero, negative and
 * non-finite values. The last test repeats some of the rules while the process locale uses a
 * decimal comma.
 */
#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Support/TestSupport.hpp"
#include "ZentoKit/UI/ZentoCreditsUIFormatter.hpp"

namespace zentokit {
namespace {

using F = ZentoCreditsUIFormatter;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ZentoCreditsUIFormatterTests, FormatCreditsInEnglishAndTurkish) {
    // Negative and non-finite values read as 0. Small amounts are rounded to two decimals and lose
    // trailing zeros, so 4.996 becomes 5, while 100.4 and 1234.56 already read as whole numbers.
    const struct {
        double value;
        const char* english;
    } cases[] = {
        {0, "0"},        {-3, "0"},    {kInfinity, "0"}, {kNaN, "0"},         {0.004, "0"},
        {0.05, "0.05"},  {4.996, "5"}, {12.5, "12.5"},   {99.999, "100"},     {100.4, "100"},
        {1234.56, "1,235"}, {12500000, "12,500,000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(F::formatCredits(c.value, ZentoLanguage::en), c.english) << c.value;
    }
    EXPECT_EQ(F::formatCredits(12.5, ZentoLanguage::tr), "12,5");
    EXPECT_EQ(F::formatCredits(1234.56, ZentoLanguage::tr), "1.235");
    EXPECT_EQ(F::formatCredits(0.05, ZentoLanguage::tr), "0,05");
}

TEST(ZentoCreditsUIFormatterTests, FormatBytesIn1024BasedUnits) {
    // The unit is chosen before rounding: one byte short of 1 GB still reads 1024 MB. 1610612736 /
    // 1073741824 gives 1.5 GB.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, ""}, {-5, ""}, {1, "0 MB"}, {536870912, "512 MB"}, {1073741823, "1024 MB"},
        {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(F::formatBytes(c.bytes), c.text) << c.bytes;
    }
}

TEST(ZentoCreditsUIFormatterTests, ParseLimitInput) {
    // An accepted input without a number means no cap, which is distinct from a rejected input.
    // Blank text and every spelling of zero below count as no cap.
    const ZentoLimitInput noCap{true, std::nullopt};
    const ZentoLimitInput invalid{false, std::nullopt};
    // A comma works as the decimal mark and plain spaces between digits are dropped, but an inner
    // tab or no-break space is rejected. 1e999 is refused because it overflows a double.
    const struct {
        const char* text;
        ZentoLimitInput result;
    } cases[] = {
        {"", noCap},
        {"  \n ", noCap},
        {"0", noCap},
        {"0.00", noCap},
        {"0,0", noCap},
        {"-0", noCap},
        {"25", {true, 25}},
        {"12,5", {true, 12.5}},
        {"1 000", {true, 1000}},
        {"  7.25  ", {true, 7.25}},
        {"1e3", {true, 1000}},
        {"-5", invalid},
        {"abc", invalid},
        {"1.000,50", invalid},
        {"12€", invalid},
        {"1e999", invalid},
        {"inf", invalid},
        {"nan", invalid},
        {"1\t000", invalid},
        {"1\u00a0000", invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(F::parseLimitInput(c.text), c.result) << "'" << c.text << "'";
    }
}

TEST(ZentoCreditsUIFormatterTests, EditableNumberText) {
    // Whole results lose their decimals, others keep exactly two. 1e19 lies beyond the signed
    // 64-bit range and must still print in full.
    const struct {
        std::optional<double> value;
        const char* text;
    } cases[] = {
        {std::nullopt, ""}, {0, ""}, {-3, ""}, {kInfinity, ""}, {kNaN, ""},
        {1500, "1500"}, {9.999, "10"}, {0.004, "0"}, {12.5, "12.50"}, {0.25, "0.25"},
        {1e19, "10000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(F::editableNumberText(c.value), c.text) << c.value.value_or(-1);
    }
}

// The rules written with a point must not follow the process locale, which
// a GUI application takes from the environment.
TEST(ZentoCreditsUIFormatterTests, PointRulesIgnoreATurkishProcessLocale) {
    zentotest::TempDir locales;
    const std::filesystem::path compiled = locales.path() / "tr_TR.UTF-8";
    const zentotest::ProgramResult built =
        zentotest::runProgram("/usr/bin/localedef", {"-i", "tr_TR", "-f", "UTF-8", compiled.string()});
    if (built.exitCode != 0 || !std::filesystem::exists(compiled)) {
        GTEST_SKIP() << "no tr_TR locale source to compile (Debian package 'locales'): " << built.err;
    }
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // LOCPATH must be set before setlocale, which searches it for the compiled locale.
    zentotest::ScopedEnvironment environment({{"LOCPATH", locales.path().string()}});
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr);
    // Proves the comma is in force; otherwise the expectations below would show nothing about
    // locale.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(F::parseLimitInput("7.25"), (ZentoLimitInput{true, 7.25}));
    EXPECT_EQ(F::parseLimitInput("12,5"), (ZentoLimitInput{true, 12.5}));
    EXPECT_EQ(F::formatBytes(1610612736), "1.5 GB");
    EXPECT_EQ(F::editableNumberText(12.5), "12.50");
    EXPECT_EQ(F::formatCredits(12.5, ZentoLanguage::en), "12.5");
    EXPECT_EQ(zentoFixedText(12.5, 2), "12.50");

    // The locale belongs to the whole process, so later tests would inherit the Turkish one.
    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
} // namespace zentokit
