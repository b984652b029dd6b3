/*
 * Checks how LaravelLogParser turns log text into entries, first from strings through parse, then
 * from files through readTail. A line in the header form starts an entry and the lines after it
 * become its trace, with the newest entry first in the result. The later tests start a file read
 * at a chosen byte to show what survives when it begins in the middle of a line or a character.
 */
#include "ZentoQuarnCore/Engine/LaravelLogParser.hpp"

#include <gtest/gtest.h>

#include "Support/TestSupport.hpp"

using namespace zentoquarn;

namespace {

const char* const kLog = "stray line before the first header\n"
                         "[2026-03-01 10:00:00] local.DEBUG: first\n"
                         "[2026-03-01T10:00:01.123456] production.error: second failed\n"
                         "#0 /app/vendor/a.php(12): b()\n"
                         "  #1 {main}\n"
                         "\n"
                         "[2026-03-01 10:00:02+01:00] local.INFO: zone offset is not a header\n"
                         "[2026-03-01 10:00:03] my-app_2.staging.fatal: unknown level\n"
                         "[2026-03-01 10:00:04] local.WARNING:no space\n";

} // namespace

TEST(LaravelLogParser, HeaderLinesStartEntriesAndTheRestIsTheirTrace) {
    auto entries = LaravelLogParser::parse(kLog, 10);
    ASSERT_EQ(entries.size(), 4u);

    // The newest entry comes first, so the last line of kLog is index 0. It also shows that the
    // space after the colon is optional.
    EXPECT_EQ(entries[0].message, "no space");
    EXPECT_EQ(entries[0].level, LogSeverity::warning);
    EXPECT_EQ(entries[0].stackTrace, "");

    EXPECT_EQ(entries[1].environment, "my-app_2.staging");
    // The word fatal is not a known level here and falls back to info. The environment runs up to
    // the last dot, so my-app_2.staging keeps its inner one.
    EXPECT_EQ(entries[1].level, LogSeverity::info);

    EXPECT_EQ(entries[2].timestamp, "2026-03-01T10:00:01.123456");
    EXPECT_EQ(entries[2].environment, "production");
    EXPECT_EQ(entries[2].level, LogSeverity::error);
    EXPECT_EQ(entries[2].message, "second failed");
    // The trace keeps indentation and the blank line but loses its final line break.
    EXPECT_EQ(entries[2].stackTrace, "#0 /app/vendor/a.php(12): b()\n  #1 {main}\n\n"
                                     "[2026-03-01 10:00:02+01:00] local.INFO: zone offset is not a header");

    EXPECT_EQ(entries[3].timestamp, "2026-03-01 10:00:00");
    EXPECT_EQ(entries[3].message, "first");
    EXPECT_EQ(entries[3].level, LogSeverity::debug);
    // Ids do not depend on the text: parsing the same log twice gives the same entry two different
    // ids.
    EXPECT_NE(entries[3].id, LaravelLogParser::parse(kLog, 10)[3].id);
}

TEST(LaravelLogParser, KeepsTheNewestEntriesAndHandlesCRLF) {
    std::string log;
    for (int i = 1; i <= 5; ++i) {
        log += "[2026-03-01 10:00:0" + std::to_string(i) + "] local.INFO: entry " + std::to_string(i) +
               "\r\ntrace " + std::to_string(i) + "\r\n";
    }
    auto entries = LaravelLogParser::parse(log, 3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "entry 5");
    EXPECT_EQ(entries[0].stackTrace, "trace 5");
    EXPECT_EQ(entries[2].message, "entry 3");
    EXPECT_TRUE(LaravelLogParser::parse(log, 0).empty());
    EXPECT_TRUE(LaravelLogParser::parse("", 5).empty());
}

TEST(LaravelLogParser, ReadsTheTailOfAFile) {
    zentotest::TempDir dir;
    const auto path = dir / "laravel.log";
    EXPECT_TRUE(LaravelLogParser::readTail(path, 1024, 10).empty());
    zentotest::writeFile(path, "");
    EXPECT_TRUE(LaravelLogParser::readTail(path, 1024, 10).empty());

    zentotest::writeFile(path, kLog);
    EXPECT_EQ(LaravelLogParser::readTail(path, 1 << 20, 10).size(), 4u);
    EXPECT_TRUE(LaravelLogParser::readTail(path, 0, 10).empty());

    // The cut lands inside the second header line: that entry and its trace go.
    const std::string text = kLog;
    // The read begins at "production.error", past the timestamp, so what is left of that line no
    // longer matches a header. Two later headers remain, and index 1 is the older of them.
    const std::size_t fromSecond = text.size() - text.find("production.error");
    auto tail = LaravelLogParser::readTail(path, fromSecond, 10);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[1].message, "unknown level");
}

TEST(LaravelLogParser, ACutInsideAMultiByteCharacterKeepsTheRestReadable) {
    zentotest::TempDir dir;
    const auto path = dir / "laravel.log";
    const std::string older = "[2026-03-01 10:00:00] local.INFO: Kullanıcı ğüşöç\n";
    const std::string newer = "[2026-03-01 10:00:01] local.ERROR: Ödeme başarısız — ñ\n";
    zentotest::writeFile(path, older + newer);

    // Start the read one byte into the two-byte "ç" of the older line.
    const std::size_t cut = older.size() - 2;
    ASSERT_EQ(static_cast<unsigned char>(older[cut]), 0xA7);
    auto entries = LaravelLogParser::readTail(path, older.size() + newer.size() - cut, 10);
    ASSERT_EQ(entries.size(), 1u);
    // The stray 0xA7 must not push the whole text into the Latin-1 fallback, which would garble
    // these letters.
    EXPECT_EQ(entries[0].message, "Ödeme başarısız — ñ");

    // A file that is not UTF-8 at all is still read, as Latin-1.
    zentotest::writeFile(path, "[2026-03-01 10:00:00] local.INFO: caf\xE9\n");
    auto latin1 = LaravelLogParser::readTail(path, 1024, 10);
    ASSERT_EQ(latin1.size(), 1u);
    EXPECT_EQ(latin1[0].message, "café");
}
