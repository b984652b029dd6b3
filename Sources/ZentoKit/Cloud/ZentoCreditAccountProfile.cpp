/*
 * Computes with account balances and spending limits, and converts the profile records to and from
 * JSON. Amounts are whole micro-dollars; a credit figure comes from dividing by the credit unit,
 * which is held at 1 or more so that the division is defined. Decoding fills in defaults, while
 * updatingBalance lays a live figure over a decoded profile and works out the low-balance flag
 * anew. Live figures and sums go through the saturating helpers, so a huge one stops at the 64-bit
 * limit.
 */
#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"

#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Utilities/ZentoJSONFieldReader.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zentokit {

namespace {

constexpr std::int64_t kDefaultCreditUnitMicros = 1000;
// Without a threshold of its own, a balance below this many credits is low.
constexpr double kDefaultLowBalanceCredits = 2000;

// A ratio that was given wins, even without a limit. Otherwise 50 spent of 200 gives 0.25, and a
// limit of 0 or less gives none, which also avoids a division by zero.
std::optional<double> ratio(std::optional<double> given, double spent, std::optional<double> limit) {
    if (given) {
        return given;
    }
    if (limit && *limit > 0) {
        return spent / *limit;
    }
    return std::nullopt;
}

// The field is public and can be set without from_json, so the clamp is applied again here: 0 and
// -5 both give 1.
std::int64_t effectiveUnit(std::int64_t creditUnitMicros) {
    return creditUnitMicros > 1 ? creditUnitMicros : 1;
}

// An absent value leaves its key out rather than writing null; an empty list is still written, as
// [].
template <typename Value> void putProfileOptional(nlohmann::json& json, const char* key, const std::optional<Value>& value) {
    if (value) {
        json[key] = *value;
    }
}

} // namespace

std::int64_t saturatedMicros(double micros) {
    const double rounded = std::round(micros); // halves away from zero
    // Written as a negation so that NaN, for which the comparison is false, also ends as 0.
    if (!(rounded > 0)) {
        return 0;
    }
    // This is 2^63, one above the largest std::int64_t. Casting that value or a larger one would
    // be undefined; infinity is caught here too.
    if (rounded >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(rounded);
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // A sum overflows only when both terms have the same sign, so the sign of b tells which
        // limit was crossed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::optional<double> ZentoAppBudgetStatus::effectiveDailyRatio() const {
    return ratio(dailyRatio, spentTodayCredits, dailyLimitCredits);
}

std::optional<double> ZentoAppBudgetStatus::effectiveMonthlyRatio() const {
    return ratio(monthlyRatio, spentMonthCredits, monthlyLimitCredits);
}

// A limit of 0 or below counts as no limit, as it does for the computed ratios.
bool ZentoAppBudgetStatus::hasAnyLimit() const {
    return (dailyLimitCredits && *dailyLimitCredits > 0) || (monthlyLimitCredits && *monthlyLimitCredits > 0);
}

std::string ZentoBudgetWarning::id() const {
    return kind + "|" + severity + "|" + app.value_or("") + "|" + message;
}

bool ZentoBudgetWarning::isCritical() const {
    return platform::lowercased(severity) == "critical";
}

double ZentoCreditAccountProfile::creditsAvailable() const {
    return static_cast<double>(availableMicros) / static_cast<double>(effectiveUnit(creditUnitMicros));
}

double ZentoCreditAccountProfile::creditsHeld() const {
    return static_cast<double>(heldMicros) / static_cast<double>(effectiveUnit(creditUnitMicros));
}

double ZentoCreditAccountProfile::availableUSD() const {
    return static_cast<double>(availableMicros) / kMicrosPerDollar;
}

ZentoCreditAccountProfile ZentoCreditAccountProfile::updatingBalance(std::optional<double> availableUSD,
                                                                     std::optional<double> creditsAvailable) const {
    const std::int64_t unit = effectiveUnit(creditUnitMicros);
    std::int64_t available = 0;
    // An infinite or NaN dollar figure falls through to the credit figure. 1.5 dollars become
    // 1,500,000 micros, and 250 credits at a unit of 1000 become 250,000.
    if (availableUSD && std::isfinite(*availableUSD)) {
        available = saturatedMicros(*availableUSD * kMicrosPerDollar);
    } else if (creditsAvailable && std::isfinite(*creditsAvailable)) {
        available = saturatedMicros(*creditsAvailable * static_cast<double>(unit));
    } else {
        return *this;
    }
    ZentoCreditAccountProfile updated = *this;
    updated.availableMicros = available;
    // The live figure covers only the available part, so the balance is rebuilt from it: 1,500,000
    // available and 500,000 held give 2,000,000.
    updated.balanceMicros = saturatedSum(available, heldMicros);
    updated.creditUnitMicros = unit;
    const double threshold = lowBalanceThresholdCredits.value_or(kDefaultLowBalanceCredits);
    // The test for 0 matters when the threshold is 0 or less, since 0 is not below that. At the
    // default threshold, 1,500,000 micros at 1000 a credit are 1500 credits and count as low,
    // while exactly 2000 credits do not.
    updated.lowBalance =
        available == 0 || static_cast<double>(available) / static_cast<double>(unit) < threshold;
    return updated;
}

void to_json(nlohmann::json& json, const ZentoAppBudgetStatus& budget) {
    json = nlohmann::json::object();
    json["app"] = budget.app;
    putProfileOptional(json, "daily_limit_credits", budget.dailyLimitCredits);
    putProfileOptional(json, "monthly_limit_credits", budget.monthlyLimitCredits);
    json["spent_today_credits"] = budget.spentTodayCredits;
    json["spent_month_credits"] = budget.spentMonthCredits;
    putProfileOptional(json, "daily_ratio", budget.dailyRatio);
    putProfileOptional(json, "monthly_ratio", budget.monthlyRatio);
    json["near_limit"] = budget.nearLimit;
    json["exceeded"] = budget.exceeded;
    putProfileOptional(json, "low_balance_threshold_credits", budget.lowBalanceThresholdCredits);
}

void from_json(const nlohmann::json& json, ZentoAppBudgetStatus& budget) {
    const ZentoJSONFieldReader reader(json, "ZentoAppBudgetStatus");
    // Decoded into a local first, so a field that throws leaves the caller's record as it was.
    ZentoAppBudgetStatus decoded;
    decoded.app = reader.requiredString("app");
    decoded.dailyLimitCredits = reader.optionalDouble("daily_limit_credits");
    decoded.monthlyLimitCredits = reader.optionalDouble("monthly_limit_credits");
    decoded.spentTodayCredits = reader.optionalDouble("spent_today_credits").value_or(0);
    decoded.spentMonthCredits = reader.optionalDouble("spent_month_credits").value_or(0);
    decoded.dailyRatio = reader.optionalDouble("daily_ratio");
    decoded.monthlyRatio = reader.optionalDouble("monthly_ratio");
    decoded.nearLimit = reader.optionalBool("near_limit").value_or(false);
    decoded.exceeded = reader.optionalBool("exceeded").value_or(false);
    decoded.lowBalanceThresholdCredits = reader.optionalDouble("low_balance_threshold_credits");
    budget = std::move(decoded);
}

void to_json(nlohmann::json& json, const ZentoBudgetWarning& warning) {
    json = nlohmann::json::object();
    json["kind"] = warning.kind;
    json["severity"] = warning.severity;
    putProfileOptional(json, "app", warning.app);
    json["message"] = warning.message;
}

void from_json(const nlohmann::json& json, ZentoBudgetWarning& warning) {
    const ZentoJSONFieldReader reader(json, "ZentoBudgetWarning");
    ZentoBudgetWarning decoded;
    // Only the app may be absent: kind, severity and message have no default here.
    decoded.kind = reader.requiredString("kind");
    decoded.severity = reader.requiredString("severity");
    decoded.app = reader.optionalString("app");
    decoded.message = reader.requiredString("message");
    warning = std::move(decoded);
}

void to_json(nlohmann::json& json, const ZentoCreditAccountProfile& profile) {
    json = nlohmann::json::object();
    putProfileOptional(json, "user_id", profile.userId);
    putProfileOptional(json, "email", profile.email);
    putProfileOptional(json, "name", profile.name);
    json["balance_micros"] = profile.balanceMicros;
    json["held_micros"] = profile.heldMicros;
    json["available_micros"] = profile.availableMicros;
    json["credit_unit_micros"] = profile.creditUnitMicros;
    json["low_balance"] = profile.lowBalance;
    json["portal_url"] = profile.portalUrl;
    putProfileOptional(json, "low_balance_threshold_credits", profile.lowBalanceThresholdCredits);
    putProfileOptional(json, "app_budgets", profile.appBudgets);
    putProfileOptional(json, "current_app_budget", profile.currentAppBudget);
    putProfileOptional(json, "budget_warnings", profile.budgetWarnings);
}

void from_json(const nlohmann::json& json, ZentoCreditAccountProfile& profile) {
    // Read in this order: it fixes which failure a malformed reply reports, and
    // the balance default needs the two amounts before it.
    const ZentoJSONFieldReader reader(json, "ZentoCreditAccountProfile");
    ZentoCreditAccountProfile decoded;
    decoded.userId = reader.optionalString("user_id");
    decoded.email = reader.optionalString("email");
    decoded.name = reader.optionalString("name");
    decoded.availableMicros = reader.optionalInt64("available_micros").value_or(0);
    decoded.heldMicros = reader.optionalInt64("held_micros").value_or(0);
    // Without a balance of its own, 200,000 held and 800,000 available give 1,000,000.
    decoded.balanceMicros = reader.optionalInt64("balance_micros")
                                .value_or(saturatedSum(decoded.heldMicros, decoded.availableMicros));
    const auto unit = reader.optionalInt64("credit_unit_micros");
    // A missing unit takes the default of 1000, while one sent as 0 or negative becomes 1.
    decoded.creditUnitMicros = !unit ? kDefaultCreditUnitMicros : (*unit <= 1 ? 1 : *unit);
    // Taken as sent, not worked out from the amounts; updatingBalance is what computes it.
    decoded.lowBalance = reader.optionalBool("low_balance").value_or(false);
    decoded.portalUrl =
        reader.optionalString("portal_url").value_or(std::string(ZentoCreditsAccountManager::defaultPortalURL));
    decoded.lowBalanceThresholdCredits = reader.optionalDouble("low_balance_threshold_credits");
    decoded.appBudgets = reader.optionalRecords<ZentoAppBudgetStatus>("app_budgets");
    decoded.currentAppBudget = reader.optionalRecord<ZentoAppBudgetStatus>("current_app_budget");
    decoded.budgetWarnings = reader.optionalRecords<ZentoBudgetWarning>("budget_warnings");
    profile = std::move(decoded);
}

} // namespace zentokit
