#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentokit {

// One application's spending caps and spending, in credits.
struct ZentoAppBudgetStatus {
    std::string app{};
    std::optional<double> dailyLimitCredits{};
    std::optional<double> monthlyLimitCredits{};
    double spentTodayCredits = 0;
    double spentMonthCredits = 0;
    std::optional<double> dailyRatio{};
    std::optional<double> monthlyRatio{};
    bool nearLimit = false;
    bool exceeded = false;
    std::optional<double> lowBalanceThresholdCredits{};

    bool operator==(const ZentoAppBudgetStatus&) const = default;

    const std::string& id() const { return app; }
    // The gateway's ratio, else spent / limit for a limit above 0, else none.
    std::optional<double> effectiveDailyRatio() const;
    std::optional<double> effectiveMonthlyRatio() const;
    bool hasAnyLimit() const;
};

// One entry of the profile's budget warnings.
struct ZentoBudgetWarning {
    std::string kind;
    std::string severity;
    std::optional<std::string> app{};
    std::string message;

    bool operator==(const ZentoBudgetWarning&) const = default;

    // "kind|severity|app|message", the app empty when absent.
    std::string id() const;
    // The severity, lower-cased and not trimmed, is "critical".
    bool isCritical() const;
};

// The four levels the credits views show, in order of appearance.
enum class ZentoCreditsHealthStatus { disconnected, healthy, warning, critical };

// Money in the account and in live balances is counted in millionths of a dollar.
inline constexpr double kMicrosPerDollar = 1'000'000.0;

// The signed-in account as the gateway's profile request returns it. Money is
// in micro-dollars; one credit is `creditUnitMicros` of them.
struct ZentoCreditAccountProfile {
    std::optional<std::string> userId{};
    std::optional<std::string> email{};
    std::optional<std::string> name{};
    std::int64_t balanceMicros = 0;
    std::int64_t heldMicros = 0;
    std::int64_t availableMicros = 0;
    std::int64_t creditUnitMicros = 1000;
    bool lowBalance = false;
    std::string portalUrl;
    std::optional<double> lowBalanceThresholdCredits{};
    std::optional<std::vector<ZentoAppBudgetStatus>> appBudgets{};
    std::optional<ZentoAppBudgetStatus> currentAppBudget{};
    std::optional<std::vector<ZentoBudgetWarning>> budgetWarnings{};

    bool operator==(const ZentoCreditAccountProfile&) const = default;

    double creditsAvailable() const;
    double creditsHeld() const;
    double availableUSD() const;

    // A copy carrying a live balance reported with an AI reply: the dollar
    // figure when it is finite, else the credit figure; unchanged without either.
    ZentoCreditAccountProfile updatingBalance(std::optional<double> availableUSD,
                                              std::optional<double> creditsAvailable) const;
};

// Micro amounts from a live figure: rounded half away from zero, negatives 0,
// and a value beyond the signed 64-bit range held at its largest value.
std::int64_t saturatedMicros(double micros);
// held + available, held at the 64-bit limits instead of wrapping.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b);

void to_json(nlohmann::json& json, const ZentoAppBudgetStatus& budget);
void from_json(const nlohmann::json& json, ZentoAppBudgetStatus& budget);
void to_json(nlohmann::json& json, const ZentoBudgetWarning& warning);
void from_json(const nlohmann::json& json, ZentoBudgetWarning& warning);
// Tolerant form: defaults for what is missing or null (see the members).
void to_json(nlohmann::json& json, const ZentoCreditAccountProfile& profile);
void from_json(const nlohmann::json& json, ZentoCreditAccountProfile& profile);

} // namespace zentokit
