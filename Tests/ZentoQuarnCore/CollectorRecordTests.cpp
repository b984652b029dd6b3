/*
 * Pins down the JSON form of the email and dump records and the two ways of reading a log
 * severity. The record tests convert a sample to JSON, count its keys, convert it back and
 * compare, then remove one key at a time to show that the conversion throws. The severity test
 * sets a forgiving parser against an exact lookup, and the JSON conversion follows the exact one.
 */
#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"
#include "ZentoQuarnCore/Models/DumpEntry.hpp"
#include "ZentoQuarnCore/Models/LogEntry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Iso8601.hpp"

using namespace zentoquarn;

namespace {

// The identifier is in upper case and the time in whole seconds with a Z, the same spelling the
// round-trip test expects in the JSON. Dereferencing the parse results relies on both literals
// being valid.
CaughtDevEmail sampleEmail() {
    return CaughtDevEmail{
        .id = *platform::UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
        .receivedAt = *platform::iso8601::parse("2026-03-01T10:20:30Z"),
        .from = "Shop <shop@example.test>",
        .to = {"dev@example.test", "ops@example.test"},
        .subject = "Your code",
        .textBody = "Code 482913",
        .htmlBody = std::nullopt,
        .rawHeaders = {{"from", "Shop <shop@example.test>"}, {"subject", "Your code"}},
        .rawSource = "Subject: Your code\r\n\r\nCode 482913",
        .detectedOTPs = {"482913"},
        .detectedLinks = {},
        .isRead = false,
    };
}

} // namespace

TEST(CaughtDevEmail, RoundTripsAndLeavesOutAnAbsentHTMLBody) {
    CaughtDevEmail email = sampleEmail();
    nlohmann::json json = email;
    // The struct has 12 fields; an absent htmlBody leaves out its key instead of writing null,
    // which makes 11. Once the body is set below, the count is 12.
    EXPECT_EQ(json.size(), 11u);
    EXPECT_FALSE(json.contains("htmlBody"));
    EXPECT_EQ(json["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(json["receivedAt"], "2026-03-01T10:20:30Z");
    EXPECT_EQ(json.get<CaughtDevEmail>(), email);

    email.htmlBody = "<p>Code 482913</p>";
    json = email;
    EXPECT_EQ(json.size(), 12u);
    EXPECT_EQ(json.get<CaughtDevEmail>(), email);
}

TEST(CaughtDevEmail, NullHTMLBodyIsAbsentAndEveryOtherKeyIsRequired) {
    nlohmann::json json = sampleEmail();
    json["htmlBody"] = nullptr;
    // An unknown key must be ignored. It stays in the object, as does the null body, for the
    // checks that follow, so those failures come from the one change made to each copy.
    json["unknown"] = 1;
    EXPECT_FALSE(json.get<CaughtDevEmail>().htmlBody);

    for (const char* key : {"id", "receivedAt", "from", "to", "subject", "textBody", "rawHeaders",
                            "rawSource", "detectedOTPs", "detectedLinks", "isRead"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<CaughtDevEmail>(), nlohmann::json::exception) << key;
    }
    nlohmann::json wrongType = json;
    wrongType["isRead"] = "no";
    EXPECT_THROW(wrongType.get<CaughtDevEmail>(), nlohmann::json::exception);
    wrongType = json;
    // The value is a proper JSON string, so this requires the conversion to report a bad
    // identifier as a JSON exception too.
    wrongType["id"] = "not-a-uuid";
    EXPECT_THROW(wrongType.get<CaughtDevEmail>(), nlohmann::json::exception);
}

TEST(CaughtDevEmail, EqualityTakesInEveryField) {
    CaughtDevEmail email = sampleEmail();
    CaughtDevEmail copy = email;
    EXPECT_EQ(copy, email);
    copy.isRead = true;
    EXPECT_NE(copy, email);
    // Starting again from the original leaves the identifier as the only difference.
    copy = email;
    copy.id = platform::UUID();
    EXPECT_NE(copy, email);
}

TEST(DumpEntry, RoundTripsAndRequiresEveryKey) {
    DumpEntry entry{*platform::UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                    *platform::iso8601::parse("2026-03-01T10:20:30Z"),
                    "/dump",
                    "User",
                    "{\n  \"a\": 1\n}",
                    "red"};
    nlohmann::json json = entry;
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(json.get<DumpEntry>(), entry);
    for (const char* key : {"id", "receivedAt", "origin", "label", "payloadJSON", "colorTag"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<DumpEntry>(), nlohmann::json::exception) << key;
    }
}

TEST(LogSeverity, LenientParseAndExactRawLookup) {
    struct Case {
        const char* text;
        LogSeverity expected;
    };
    // Case is ignored, but only full names count: "Error" is found, while "WARN" and the empty
    // text fall back to info.
    for (Case c : {Case{"warning", LogSeverity::warning}, Case{"Error", LogSeverity::error},
                   Case{"EMERGENCY", LogSeverity::emergency}, Case{"WARN", LogSeverity::info},
                   Case{"fatal", LogSeverity::info}, Case{"", LogSeverity::info}}) {
        EXPECT_EQ(parseLogSeverity(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(logSeverityFromRawValue("WARNING"), LogSeverity::warning);
    EXPECT_FALSE(logSeverityFromRawValue("warning"));

    std::string errorOrWorse;
    for (LogSeverity severity : kAllLogSeverities) {
        if (isErrorOrWorse(severity)) {
            errorOrWorse += std::string(rawValue(severity)) + " ";
        }
    }
    // The names are joined in the order of kAllLogSeverities, so this checks that order as well as
    // where the error group begins.
    EXPECT_EQ(errorOrWorse, "ERROR CRITICAL ALERT EMERGENCY ");
    EXPECT_EQ(nlohmann::json(LogSeverity::notice), "NOTICE");
    EXPECT_THROW(nlohmann::json("notice").get<LogSeverity>(), nlohmann::json::exception);
}
