#include "ZentoKit/Utilities/ZentoReleaseLogReader.hpp"

#include "Platform/Bundle.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using zentokit::ZentoLanguage;
using zentokit::ZentoReleaseLogReader;
using zentokit::ZentoReleaseLogRecord;

namespace {

std::vector<ZentoReleaseLogRecord> loadText(const std::string& text, std::optional<std::string> forApp = {}) {
    zentotest::TempDir dir;
    zentotest::writeFile(dir / "release-log.jsonl", text);
    return ZentoReleaseLogReader::load(dir / "release-log.jsonl", forApp);
}

} // namespace

TEST(ZentoReleaseLogReader, EmptyObjectTakesEveryDefault) {
    const auto records = loadText("{}\n");
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r, ZentoReleaseLogRecord{});
    EXPECT_EQ(r.fromVersion, "0.0.0");
    EXPECT_EQ(r.toVersion, "1.0.0");
    EXPECT_EQ(r.fromBuild, 0);
    EXPECT_EQ(r.toBuild, 100);
    EXPECT_EQ(r.bumpKind, "patch");
    EXPECT_EQ(r.section, "Changed");
    EXPECT_EQ(r.id(), "--1.0.0-100");
}

TEST(ZentoReleaseLogReader, EachKeyIsReadOnItsOwn) {
    const auto records = loadText(
        R"({"app":"a","fromBuild":"12","summary":"string build"})" "\n"
        R"({"app":"b","summary":"no build"})" "\n"
        R"({"app":"c","toBuild":null,"section":null,"summary":"nulls"})" "\n"
        R"({"app":"d","details":["x",1]})" "\n"
        R"({"app":"e","summary_i18n":{"tr":5}})" "\n"
        "not json\n"
        R"([1,2])" "\n"
        R"({"app":"f","toBuild":7,"details_i18n":{"de":["eins"]},"unknown":true})" "\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].app, "f");
    EXPECT_EQ(records[0].toBuild, 7);
    EXPECT_EQ(records[0].detailsI18n.at("de"), std::vector<std::string>{"eins"});
    EXPECT_EQ(records[1].app, "c");
    EXPECT_EQ(records[1].toBuild, 100);
    EXPECT_EQ(records[1].section, "Changed");
    EXPECT_EQ(records[2].app, "b");
    EXPECT_EQ(records[2].fromBuild, 0);
}

TEST(ZentoReleaseLogReader, NewestFirstAndFilteredByAppIgnoringCase) {
    const std::string text = R"({"app":"Zento","toVersion":"1.0.1","timestamp":"2025-01-01T00:00:00Z"})" "\n"
                             R"({"app":"other","toVersion":"9.0.0"})" "\n"
                             R"({"toVersion":"1.0.2"})" "\n"
                             R"({"app":"ZENTO","toVersion":"1.0.3"})";
    const auto all = loadText(text);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].toVersion, "1.0.3");
    EXPECT_EQ(all[3].toVersion, "1.0.1");

    const auto mine = loadText(text, "zEnTo");
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].toVersion, "1.0.3");
    EXPECT_EQ(mine[1].toVersion, "1.0.1");
    EXPECT_EQ(mine[1].id(), "2025-01-01T00:00:00Z-Zento-1.0.1-100");

    EXPECT_TRUE(ZentoReleaseLogReader::load("/nonexistent/release-log.jsonl", std::nullopt).empty());
    EXPECT_TRUE(loadText("").empty());
    // A FIFO or an endless device in the log's place gives nothing, at once.
    zentotest::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.jsonl").c_str(), 0600), 0);
    EXPECT_TRUE(ZentoReleaseLogReader::load(dir / "fifo.jsonl", std::nullopt).empty());
    EXPECT_TRUE(ZentoReleaseLogReader::load("/dev/zero", std::nullopt).empty());
}

TEST(ZentoReleaseLogReader, LocalizedTextFallsBackThroughParentAndEnglish) {
    ZentoReleaseLogRecord record;
    record.summary = "base";
    record.details = {"base detail"};
    struct Case {
        std::map<std::string, std::string> summaries;
        ZentoLanguage language;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"pt-BR", "brasil"}, {"en", "english"}}, ZentoLanguage::ptPT, "brasil"},
        {{{"pt-PT", "portugal"}, {"en", "english"}}, ZentoLanguage::ptBR, "english"},
        {{{"zh-Hans", "simplified"}}, ZentoLanguage::zhHant, "simplified"},
        {{{"zh-Hant", "traditional"}}, ZentoLanguage::zhHans, "base"},
        {{{"tr", ""}, {"en", "english"}}, ZentoLanguage::tr, "english"},
        {{{"pt-PT", ""}, {"pt-BR", ""}, {"en", ""}}, ZentoLanguage::ptPT, "base"},
        {{{"de", "deutsch"}}, ZentoLanguage::de, "deutsch"},
    };
    for (const auto& c : cases) {
        record.summaryI18n = c.summaries;
        EXPECT_EQ(record.localizedSummary(c.language), c.expected) << c.language.rawValue();
    }

    record.detailsI18n = {{"zh-Hant", {}}, {"zh-Hans", {"simplified"}}};
    EXPECT_EQ(record.localizedDetails(ZentoLanguage::zhHant), std::vector<std::string>{"simplified"});
    EXPECT_EQ(record.localizedDetails(ZentoLanguage::fr), std::vector<std::string>{"base detail"});
}

TEST(ZentoReleaseLogReader, ShortDateAndRoundTrip) {
    ZentoReleaseLogRecord record;
    record.timestamp = "2025-03-14T10:00:00Z";
    EXPECT_EQ(record.shortDate(), "2025-03-14");
    record.timestamp = "2025-03";
    EXPECT_EQ(record.shortDate(), "2025-03");

    record.summaryI18n = {{"tr", "özet"}};
    record.detailsI18n = {{"en", {"a", "b"}}};
    const nlohmann::json written = record;
    EXPECT_EQ(written.size(), 13u);
    EXPECT_EQ(written.get<ZentoReleaseLogRecord>(), record);
}

TEST(ZentoReleaseLogReader, BundledLogComesFromTheResourcesFolder) {
    zentotest::TempDir dir;
    const platform::Bundle bundle(nlohmann::json::object(), dir / "bin" / "app");
    EXPECT_TRUE(ZentoReleaseLogReader::loadBundled(std::nullopt, bundle).empty());
    zentotest::writeFile(bundle.resourcesDirectory() / "release-log.jsonl",
                         R"({"app":"A","toVersion":"2.0.0"})" "\n" R"({"app":"B"})" "\n");
    const auto records = ZentoReleaseLogReader::loadBundled("a", bundle);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].toVersion, "2.0.0");
}
