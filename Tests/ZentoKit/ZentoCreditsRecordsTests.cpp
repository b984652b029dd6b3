/*
 * Checks how account records decode from and encode to JSON, how balances and budget ratios are
 * computed, and how errors read in two languages, all without a network. The profile tests go
 * through two helpers, one returning the decoded profile and the other the kind of decoding
 * failure. Decoded profiles then serve as starting points for the encoding and balance tests. The
 * error text test switches a language setting that outlives it, so its fixture puts that back
 * afterwards.
 */
#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Cloud/ZentoDeviceSignInStart.hpp"
#include "ZentoKit/Cloud/ZentoGatewayAIModelsResponse.hpp"
#include "ZentoKit/Utilities/ZentoJSONFieldReader.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using nlohmann::json;
using zentokit::ZentoAppBudgetStatus;
using zentokit::ZentoBudgetWarning;
using zentokit::ZentoCreditAccountProfile;
using zentokit::ZentoCreditsAccountManager;
using zentokit::ZentoCreditsError;
using zentokit::ZentoDecodingError;
using zentokit::ZentoDeviceSignInStart;
using zentokit::ZentoGatewayAIModelsResponse;
using zentokit::ZentoLanguage;

namespace {

// Lets decoding errors through to the caller. Text that is not JSON at all throws nlohmann's own
// parse error instead.
ZentoCreditAccountProfile profileFrom(const std::string& text) {
    return json::parse(text).get<ZentoCreditAccountProfile>();
}

// Returns nullopt when the text decodes. Exceptions of other types are not caught, so malformed
// JSON fails the calling test rather than passing as a decoding failure.
std::optional<ZentoDecodingError::Kind> profileFailure(const std::string& text) {
    try {
        profileFrom(text);
    } catch (const ZentoDecodingError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

// No member of the profile is required, so an empty object must decode.
TEST(ZentoCreditsRecords, EmptyProfileTakesEveryDefault) {
    const auto profile = profileFrom("{}");
    EXPECT_EQ(profile.userId, std::nullopt);
    EXPECT_EQ(profile.email, std::nullopt);
    EXPECT_EQ(profile.name, std::nullopt);
    EXPECT_EQ(profile.heldMicros, 0);
    EXPECT_EQ(profile.availableMicros, 0);
    EXPECT_EQ(profile.balanceMicros, 0);
    // At this default one credit is 1000 micros, the rate behind the credit amounts in
    // UpdatingBalanceTable.
    EXPECT_EQ(profile.creditUnitMicros, 1000);
    EXPECT_FALSE(profile.lowBalance);
    EXPECT_EQ(profile.portalUrl, ZentoCreditsAccountManager::defaultPortalURL);
    EXPECT_EQ(profile.lowBalanceThresholdCredits, std::nullopt);
    EXPECT_EQ(profile.appBudgets, std::nullopt);
    EXPECT_EQ(profile.currentAppBudget, std::nullopt);
    EXPECT_EQ(profile.budgetWarnings, std::nullopt);
    // An explicit null counts as absent for these members, including the portal address, which
    // still gets its default.
    EXPECT_EQ(profileFrom(R"({"portal_url": null, "email": null})"), profile);
    // An empty list is kept as a list and stays distinct from a missing one.
    EXPECT_EQ(profileFrom(R"({"app_budgets": []})").appBudgets, std::vector<ZentoAppBudgetStatus>{});
}

// The profile raises any unit below 1 to 1, so 0 and -5 both give 1 while 250 stays. The models
// reply hands the same numbers on untouched.
TEST(ZentoCreditsRecords, CreditUnitFloorInTheProfileButNotInTheModelsReply) {
    struct Case {
        std::int64_t sent;
        std::int64_t profileUnit;
    };
    for (const Case& c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{250, 250}}) {
        const std::string unit = std::to_string(c.sent);
        EXPECT_EQ(profileFrom(R"({"credit_unit_micros": )" + unit + "}").creditUnitMicros, c.profileUnit) << unit;
        const auto models = json::parse(R"({"credit_unit_micros": )" + unit + R"(, "providers": [], "aliases": []})")
                                .get<ZentoGatewayAIModelsResponse>();
        EXPECT_EQ(models.creditUnitMicros, c.sent);
    }
}

TEST(ZentoCreditsRecords, BalanceDefaultsToHeldPlusAvailableAndSaturates) {
    EXPECT_EQ(profileFrom(R"({"held_micros": 5, "available_micros": 7})").balanceMicros, 12);
    // A balance that was sent wins, even where it disagrees with the sum of 12.
    EXPECT_EQ(profileFrom(R"({"held_micros": 5, "available_micros": 7, "balance_micros": 3})").balanceMicros, 3);
    // Adding 7 to the largest 64-bit value would overflow, so the sum stops at that maximum.
    EXPECT_EQ(profileFrom(R"({"held_micros": 9223372036854775807, "available_micros": 7})").balanceMicros,
              std::numeric_limits<std::int64_t>::max());
    // A number written with a decimal point is accepted as an integer if its fraction is zero.
    EXPECT_EQ(profileFrom(R"({"available_micros": 12.0})").availableMicros, 12);
}

TEST(ZentoCreditsRecords, MissingNullAndWrongTypeAreToldApart) {
    using Kind = ZentoDecodingError::Kind;
    EXPECT_EQ(profileFailure(R"({"user_id": 42})"), Kind::typeMismatch);
    // A real fraction is refused, not rounded or cut off.
    EXPECT_EQ(profileFailure(R"({"available_micros": 1.5})"), Kind::typeMismatch);
    // This is one above the 64-bit maximum. A received value out of range is an error, unlike a
    // computed sum, which saturates.
    EXPECT_EQ(profileFailure(R"({"available_micros": 9223372036854775808})"), Kind::typeMismatch);
    EXPECT_EQ(profileFailure(R"({"low_balance": "yes"})"), Kind::typeMismatch);
    // The second entry lacks its required name, and one bad entry fails the whole profile.
    EXPECT_EQ(profileFailure(R"({"app_budgets": [{"app": "a"}, {"spent_today_credits": 1}]})"), Kind::keyNotFound);
    // For a required member, null is told apart from a missing key.
    EXPECT_EQ(profileFailure(R"({"current_app_budget": {"app": null}})"), Kind::valueNotFound);
    EXPECT_EQ(profileFailure("[]"), Kind::typeMismatch);
    // The first member in decoding order decides which failure is reported.
    try {
        // Both members have the wrong type, and "budget_warnings" comes first in the text as well
        // as alphabetically. Getting "user_id" therefore shows that the decoder's own order
        // counts, and reordering its reads would change the reported error.
        profileFrom(R"({"budget_warnings": 1, "user_id": 2})");
        FAIL();
    } catch (const ZentoDecodingError& error) {
        EXPECT_EQ(error.key(), "user_id");
    }

    // The name is the one member a budget needs; without limits in the JSON, hasAnyLimit() is
    // false.
    const auto budget = json::parse(R"({"app": "Pixa"})").get<ZentoAppBudgetStatus>();
    EXPECT_EQ(budget, (ZentoAppBudgetStatus{.app = "Pixa"}));
    EXPECT_FALSE(budget.hasAnyLimit());

    const json device = {{"device_code", "d"}, {"user_code", "U-1"}, {"verification_uri", "https://p/v"},
                         {"verification_uri_complete", "https://p/v?c=U-1"}, {"expires_in", 600}, {"interval", 5}};
    EXPECT_EQ(device.get<ZentoDeviceSignInStart>().interval, 5);
    // Encoding must give back the same JSON, names and values alike.
    EXPECT_EQ(json(device.get<ZentoDeviceSignInStart>()), device);
    json withoutInterval = device;
    // Unlike the profile's members, the interval has no default, so dropping it must throw.
    withoutInterval.erase("interval");
    EXPECT_THROW(withoutInterval.get<ZentoDeviceSignInStart>(), ZentoDecodingError);
    // A provider with nothing but an id is incomplete and fails the whole reply instead of being
    // skipped.
    EXPECT_THROW((json{{"credit_unit_micros", 1}, {"providers", json::array({{{"id", "x"}}})}, {"aliases", json::array()}}
                      .get<ZentoGatewayAIModelsResponse>()),
                 ZentoDecodingError);
}

// Absent optionals are left out rather than written as null, in nested budgets too. Plain numbers
// are written even at zero, as the spent amount shows, and decoding the result gives back an equal
// profile.
TEST(ZentoCreditsRecords, EncodingLeavesAbsentOptionalsOut) {
    ZentoCreditAccountProfile profile = profileFrom(R"({"email": "a@b.c", "current_app_budget": {"app": "X"}})");
    const json encoded = profile;
    EXPECT_FALSE(encoded.contains("user_id"));
    EXPECT_FALSE(encoded.contains("app_budgets"));
    EXPECT_FALSE(encoded["current_app_budget"].contains("daily_limit_credits"));
    EXPECT_EQ(encoded["current_app_budget"]["spent_today_credits"], 0.0);
    EXPECT_EQ(encoded.get<ZentoCreditAccountProfile>(), profile);
}

TEST(ZentoCreditsRecords, BudgetRatiosAndWarnings) {
    // A ratio that was supplied takes precedence: the result is 0.5, although 9 spent of 10 would
    // give 0.9.
    ZentoAppBudgetStatus budget{.app = "a", .dailyLimitCredits = 10, .spentTodayCredits = 9, .dailyRatio = 0.5};
    EXPECT_EQ(budget.effectiveDailyRatio(), 0.5);
    // With no supplied ratio it is computed as spent over limit, 9 / 10.
    budget.dailyRatio.reset();
    EXPECT_DOUBLE_EQ(*budget.effectiveDailyRatio(), 0.9);
    // A zero limit gives no ratio, just like a missing one, so nothing is divided by zero.
    budget.dailyLimitCredits = 0;
    EXPECT_EQ(budget.effectiveDailyRatio(), std::nullopt);
    budget.dailyLimitCredits.reset();
    EXPECT_EQ(budget.effectiveDailyRatio(), std::nullopt);
    EXPECT_EQ((ZentoAppBudgetStatus{.app = "a", .monthlyLimitCredits = 4, .spentMonthCredits = 1}).effectiveMonthlyRatio(),
              0.25);

    ZentoBudgetWarning warning{"k", "s", std::nullopt, "m"};
    // The id joins the four fields with bars. An absent app leaves its slot empty, hence the
    // double bar, so the other fields keep their positions.
    EXPECT_EQ(warning.id(), "k|s||m");
    warning.app = "Pixa";
    EXPECT_EQ(warning.id(), "k|s|Pixa|m");
    // Letter case is ignored but spaces are not: " critical" with a leading space does not count.
    for (auto [severity, critical] : std::vector<std::pair<std::string, bool>>{
             {"Critical", true}, {"CRITICAL", true}, {" critical", false}, {"warning", false}}) {
        warning.severity = severity;
        EXPECT_EQ(warning.isCritical(), critical) << severity;
    }
}

// A finite dollar amount is used first, then credits. The result is converted to micros, rounded
// and kept between 0 and the 64-bit maximum.
TEST(ZentoCreditsRecords, UpdatingBalanceTable) {
    // Neither a unit nor a threshold is given, so the rows use 1000 micros per credit and the
    // built-in rule for a low balance.
    ZentoCreditAccountProfile base = profileFrom(R"({"held_micros": 2000000, "available_micros": 5})");
    struct Case {
        const char* label;
        std::optional<double> usd;
        std::optional<double> credits;
        std::int64_t available;
        bool low;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 1.5 dollars is 1,500,000 micros, and 2500 credits times 1000 is 2,500,000. 0.0000005 dollars
    // is half a micro and rounds up to 1. With infinite dollars the 10 credits count, giving
    // 10,000.
    for (const Case& c : {
             Case{"dollars", 1.5, std::nullopt, 1'500'000, true},
             Case{"credits", std::nullopt, 2500, 2'500'000, false},
             Case{"dollars win", 3, 1, 3'000'000, false},
             Case{"half away from zero", 0.0000005, std::nullopt, 1, true},
             Case{"negative", -3, std::nullopt, 0, true},
             Case{"infinite dollars fall back to credits", inf, 10, 10'000, true},
             Case{"beyond 64 bits saturates", 1e20, std::nullopt, std::numeric_limits<std::int64_t>::max(), false},
         }) {
        const auto updated = base.updatingBalance(c.usd, c.credits);
        EXPECT_EQ(updated.availableMicros, c.available) << c.label;
        // The balance is rebuilt from the new available amount plus the unchanged held one. In the
        // last row that sum has to saturate as well.
        EXPECT_EQ(updated.balanceMicros, zentokit::saturatedSum(c.available, base.heldMicros)) << c.label;
        EXPECT_EQ(updated.lowBalance, c.low) << c.label;
        EXPECT_EQ(updated.heldMicros, base.heldMicros) << c.label;
    }

    ZentoCreditAccountProfile zeroUnit = base;
    // Set on the object directly, since decoding would have raised it to 1.
    zeroUnit.creditUnitMicros = 0;
    // With no usable amount the profile comes back as it was, and even its zero unit is not
    // corrected.
    EXPECT_EQ(zeroUnit.updatingBalance(std::nullopt, std::nullopt), zeroUnit);
    EXPECT_EQ(zeroUnit.updatingBalance(std::nan(""), inf), zeroUnit);
    // Once there is an amount to apply, the unit is raised to 1 as part of the update.
    EXPECT_EQ(zeroUnit.updatingBalance(std::nullopt, 7).creditUnitMicros, 1);

    ZentoCreditAccountProfile threshold = base;
    // The threshold is in credits and the comparison is strict: exactly 100 is not low, 99.9 is.
    threshold.lowBalanceThresholdCredits = 100;
    EXPECT_FALSE(threshold.updatingBalance(std::nullopt, 100).lowBalance);
    EXPECT_TRUE(threshold.updatingBalance(std::nullopt, 99.9).lowBalance);
    EXPECT_DOUBLE_EQ(threshold.updatingBalance(std::nullopt, 100).creditsAvailable(), 100);
    // 2,000,000 held micros at 1000 per credit make 2000 credits.
    EXPECT_DOUBLE_EQ(base.creditsHeld(), 2000);
    EXPECT_DOUBLE_EQ(base.updatingBalance(2.5, std::nullopt).availableUSD(), 2.5);
}

// Points XDG_CONFIG_HOME at a temporary directory, so that configuration looked up through it does
// not come from the user's own. The directory is declared first because the environment member
// reads its path while being built.
class ZentoCreditsErrorTexts : public ::testing::Test {
protected:
    zentotest::TempDir config;
    zentotest::ScopedEnvironment environment{{{"XDG_CONFIG_HOME", config.path().string()}}};
    // GoogleTest runs this before the members are destroyed, so the language is reset while the
    // variable still points at the temporary directory.
    void TearDown() override { ZentoLanguage::setFollowSystem(); }
};

TEST_F(ZentoCreditsErrorTexts, EveryTextInEnglishAndTurkish) {
    const std::string p = ZentoCreditsAccountManager::portalHost();
    // The host is placed in the middle of sentences, so it must not bring a path or scheme slashes
    // along.
    EXPECT_EQ(p.find('/'), std::string::npos);
    struct Case {
        ZentoCreditsError error;
        std::string en;
        std::string tr;
    };
    // The credit shortage reads the same with or without an amount. Server errors and sign-in
    // failures show their detail as given in both languages, so the Turkish detail also appears
    // under English. An empty server message still leaves the colon and space after the status.
    const std::vector<Case> cases = {
        {ZentoCreditsError::insufficientCredits(std::nullopt),
         "Insufficient Kelvane Credits. Top up at " + p + " or switch to your own API key / local Ollama.",
         "Kelvane Krediniz yetersiz. " + p +
             " üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz."},
        {ZentoCreditsError::insufficientCredits(12),
         "Insufficient Kelvane Credits. Top up at " + p + " or switch to your own API key / local Ollama.",
         "Kelvane Krediniz yetersiz. " + p +
             " üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz."},
        {ZentoCreditsError::serverError(0, "No HTTP response"), "HTTP 0: No HTTP response", "HTTP 0: No HTTP response"},
        {ZentoCreditsError::serverError(503, ""), "HTTP 503: ", "HTTP 503: "},
        {ZentoCreditsError::signInFailed("Bağlantı reddedildi"), "Bağlantı reddedildi", "Bağlantı reddedildi"},
        {ZentoCreditsError::invalidGatewayURL(), "Invalid Kelvane API gateway URL.", "Geçersiz Kelvane API geçit adresi."},
        {ZentoCreditsError::notSignedIn(), "Connect your " + p + " account first to use Kelvane Credits.",
         "Kelvane Kredisi kullanmak için önce " + p + " hesabınızı bağlayın."},
        {ZentoCreditsError::unauthorized(), "Your Kelvane session expired. Please reconnect your " + p + " account.",
         "Kelvane oturumunuzun süresi doldu. Lütfen " + p + " hesabınızı yeniden bağlayın."},
        {ZentoCreditsError::signInTimedOut(), "Browser sign-in timed out. Please try connecting again.",
         "Tarayıcı bağlantısı zaman aşımına uğradı. Lütfen yeniden bağlanmayı deneyin."},
        {ZentoCreditsError::signInCancelled(), "Sign-in was cancelled.", "Hesap bağlantısı iptal edildi."},
    };
    // The errors were all built before the loop sets a language, so their texts cannot have been
    // fixed at construction.
    for (const auto& c : cases) {
        ZentoLanguage::setCurrent(ZentoLanguage::en);
        EXPECT_EQ(c.error.errorDescription(), c.en);
        EXPECT_EQ(c.error.what(), c.en);
        // The same value reads in the language in force at each read.
        ZentoLanguage::setCurrent(ZentoLanguage::tr);
        EXPECT_EQ(c.error.errorDescription(), c.tr);
    }
}
