/*
 * Checks the plain records the importer hands around: how a site candidate normalises its fields
 * and forms its id, how a parked folder is labelled, how a report filters its sources, and how
 * enum values map to text. Nothing is scanned and no folder is created; the paths are only text.
 * The id joins source, domain and root path, so the normalisation checks also guard the key by
 * which duplicates are recognised.
 */
#include "ZentoQuarnCore/Models/EnvironmentImportOptions.hpp"
#include "ZentoQuarnCore/Models/EnvironmentImportReport.hpp"
#include "ZentoQuarnCore/Models/ImportedSiteCandidate.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;

namespace {

// Only the fields that enter the id, plus the TLD, can be chosen. The document root is joined as
// text, so a root with a closing slash puts a double slash into the input, which the record has to
// clean up.
ImportedSiteCandidate candidate(ExternalEnvironmentSource source, std::string domain, std::string tld,
                                std::string root) {
    return ImportedSiteCandidate({.source = source,
                                  .name = "Shop",
                                  .domain = std::move(domain),
                                  .tld = std::move(tld),
                                  .rootPath = root,
                                  .documentRoot = root + "/public",
                                  .kind = SiteServingKind::php,
                                  .framework = DetectedFramework::laravel,
                                  .proxyTargetURL = std::nullopt,
                                  .httpsEnabled = false,
                                  .phpVersionHint = std::nullopt,
                                  .detectedDatabase = std::nullopt,
                                  .pathExists = true,
                                  .originNote = "Linked site"});
}

} // namespace

TEST(ImportRecords, SiteCandidateNormalizesAndFormsItsIdentity) {
    auto site = candidate(ExternalEnvironmentSource::laravelValet, "Shop.TEST", "TEST", "/srv/sites/shop/");
    EXPECT_EQ(site.domain(), "shop.test");
    EXPECT_EQ(site.tld(), "test");
    EXPECT_EQ(site.name(), "Shop");
    EXPECT_EQ(site.id(), "laravelValet::shop.test::/srv/sites/shop");
    EXPECT_EQ(site.documentRoot(), "/srv/sites/shop/public");

    // Three spellings of one folder must give one id, or the same site would be offered more than
    // once: /srv/sites/tmp/../shop loses both tmp and the step back.
    for (std::string root : {"/srv/sites/shop//", "/srv/sites/./shop", "/srv/sites/tmp/../shop"}) {
        EXPECT_EQ(candidate(ExternalEnvironmentSource::laravelValet, "shop.test", "test", root).id(), site.id()) << root;
    }
    // The source is part of the id, so the same site found by two tools stays two candidates.
    EXPECT_NE(candidate(ExternalEnvironmentSource::laravelHerd, "shop.test", "test", "/srv/sites/shop").id(), site.id());
}

TEST(ImportRecords, ParkedFolderDisplayNameShortensTheHomeFolderByPlainPrefix) {
    // The short form depends on HOME, so it is set to a known value before a name is made.
    zentotest::ScopedEnvironment env({{"HOME", std::optional<std::string>("/home/dev")}});
    auto shown = [](const std::string& path) {
        return ImportedParkedFolderCandidate(ExternalEnvironmentSource::laravelValet, path, true, 0).displayName();
    };
    EXPECT_EQ(shown("/home/dev"), "~");
    EXPECT_EQ(shown("/home/dev/Sites"), "~/Sites");
    EXPECT_EQ(shown("/srv/www"), "/srv/www");
    EXPECT_EQ(shown("/home/developer"), "~eloper");
    EXPECT_EQ(ImportedParkedFolderCandidate(ExternalEnvironmentSource::xampp, "/srv/www/", true, 2).id(),
              "xampp::/srv/www");
}

TEST(ImportRecords, DetectedSourcesKeepScanOrder) {
    EnvironmentImportReport report;
    for (auto source : allExternalEnvironmentSources) {
        // Made in place: GCC 12 takes the moved empty optional of a temporary for an unset string.
        report.sources.emplace_back().source = source;
    }
    EXPECT_TRUE(report.detectedSources().empty());
    // The flags are set on positions 1 and 2, so the result must hold Valet before XAMPP, the
    // order of allExternalEnvironmentSources.
    report.sources[1].isDetected = true;
    report.sources[2].isDetected = true;
    auto detected = report.detectedSources();
    ASSERT_EQ(detected.size(), 2u);
    EXPECT_EQ(detected[0].source, ExternalEnvironmentSource::laravelValet);
    EXPECT_EQ(detected[1].source, ExternalEnvironmentSource::xampp);
}

TEST(ImportRecords, RawValuesAreExactAndTheSourceHasAJSONForm) {
    EXPECT_EQ(importHTTPSModeFromRawValue("enableForAll"), ImportHTTPSMode::enableForAll);
    EXPECT_EQ(importHTTPSModeFromRawValue("EnableForAll"), std::nullopt);
    EXPECT_EQ(importTLDModeFromRawValue("convertToPrimaryTLD"), ImportTLDMode::convertToPrimaryTLD);
    EXPECT_EQ(displayName(ExternalEnvironmentSource::mamp), "MAMP / MAMP PRO");
    EXPECT_EQ(shortBadge(ExternalEnvironmentSource::homebrewWebServer), "Web Server");

    nlohmann::json json = ExternalEnvironmentSource::servBay;
    EXPECT_EQ(json, "servBay");
    EXPECT_EQ(json.get<ExternalEnvironmentSource>(), ExternalEnvironmentSource::servBay);
    // Reading is exact about case and refuses an unknown word by throwing, unlike the raw-value
    // functions above, which return an empty optional.
    EXPECT_THROW(nlohmann::json("ServBay").get<ExternalEnvironmentSource>(), nlohmann::json::exception);
}
