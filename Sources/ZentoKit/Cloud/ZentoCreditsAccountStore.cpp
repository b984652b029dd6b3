/*
 * Keeps the published credits state in step with the manager and derives budget, warning and
 * health answers from it. `refresh()` reads the saved token, then the profile, then the provider
 * list, publishing what it learns after each wait; `refreshIfStale()` decides whether that work is
 * needed. The const queries never suspend and answer from the published state, so they are only as
 * fresh as the last update. `applyLiveBillingBalance()` writes the same fields without calling the
 * manager's coroutines. `isRefreshing` has to be set before the first wait, because it alone keeps
 * two refreshes from overlapping.
 */
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"

#include <cmath>

namespace zentokit {

namespace {

constexpr std::string_view kStoreAppNameFallback = "Kelvane";
// Has to agree with `kPlaceholderCreditUnitMicros`: 2,500 credits become 2,500,000 micros.
constexpr double kPlaceholderMicrosPerCredit = 1000.0;
constexpr std::int64_t kPlaceholderCreditUnitMicros = 1000;
// A placeholder balance below two dollars is low.
constexpr std::int64_t kPlaceholderLowBalanceMicros = 2'000'000;
// The bound is inclusive: a ratio of 0.8 warns, 0.79 does not.
constexpr double kWarningRatio = 0.8;

std::string resolvedAppName() {
    return ZentoFeedbackService::resolvedCurrentAppName(platform::Bundle::main(), std::string(kStoreAppNameFallback));
}

// Turns NaN and infinity into an absent value, so later code needs one test for an unusable
// figure.
std::optional<double> finiteOrAbsent(std::optional<double> value) {
    if (value && std::isfinite(*value)) {
        return value;
    }
    return std::nullopt;
}

// A missing ratio, and one that is not a number, never meets the test.
bool reaches(std::optional<double> ratio) {
    return ratio && *ratio >= kWarningRatio;
}

} // namespace

ZentoCreditsAccountStore::ZentoCreditsAccountStore(std::shared_ptr<ZentoCreditsAccountManager> manager, Clock now)
    : manager_(std::move(manager)), now_(std::move(now)) {}

// The store is never deleted, so its destructor does not run at exit. The manager pointer is built
// with an empty owner: it can be dereferenced but releases nothing.
ZentoCreditsAccountStore& ZentoCreditsAccountStore::shared() {
    // The shared manager lives until exit, so the store only points at it.
    static auto* store = new ZentoCreditsAccountStore(
        std::shared_ptr<ZentoCreditsAccountManager>(std::shared_ptr<void>(), &ZentoCreditsAccountManager::shared()));
    return *store;
}

asio::awaitable<void> ZentoCreditsAccountStore::refresh() {
    if (isRefreshing) {
        co_return;
    }
    isRefreshing = true;
    const std::optional<std::string> token = co_await manager_->savedToken();
    if (!token) {
        // No token is a valid answer, not an error: the sync time is stamped, so
        // `refreshIfStale()` does not take the store for one that never synced.
        isSignedIn = false;
        profile = std::nullopt;
        activeAIProviders.set({});
        lastSyncedAt = now_();
        lastError = std::nullopt;
        isRefreshing = false;
        co_return;
    }

    std::optional<std::string> failure;
    bool signedOut = false;
    std::optional<ZentoCreditAccountProfile> fetched;
    try {
        fetched = co_await manager_->fetchProfile(std::nullopt);
    } catch (const ZentoCreditsError& error) {
        // Only a rejected token drops the profile. After other failures, such as a lost
        // connection, the last known account stays on show beside the error.
        signedOut = error.kind() == ZentoCreditsError::Kind::unauthorized;
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!fetched) {
        if (signedOut) {
            isSignedIn = false;
            profile = std::nullopt;
        }
        // `lastSyncedAt` is left alone on failure, so a stale state stays stale and the next
        // `refreshIfStale()` tries again.
        lastError = failure;
        isRefreshing = false;
        co_return;
    }

    // Published before the provider list is requested, so the balance does not wait for that
    // second call.
    profile = std::move(fetched);
    isSignedIn = true;
    lastSyncedAt = now_();
    lastError = std::nullopt;
    std::optional<std::vector<ZentoGatewayAIProvider>> providers;
    try {
        providers = (co_await manager_->fetchAvailableAIProviders(std::nullopt)).providers;
    } catch (const std::exception&) {
        // The previous list stays; a failed provider list is not worth an error.
    }
    if (providers) {
        activeAIProviders = std::move(*providers);
    }
    isRefreshing = false;
}

asio::awaitable<void> ZentoCreditsAccountStore::refreshIfStale(double maxAgeSeconds) {
    if (isRefreshing) {
        co_return;
    }
    if (!lastSyncedAt.get()) {
        co_await refresh();
        co_return;
    }
    const double age = std::chrono::duration<double>(now_() - *lastSyncedAt.get()).count();
    // Written as a negation so that a NaN `maxAgeSeconds` leads to a refresh. With a limit of 300,
    // an age of 300 refreshes and 299.9 goes on to the token test.
    if (!(age < maxAgeSeconds)) {
        co_await refresh();
        co_return;
    }
    const bool hasToken = (co_await manager_->savedToken()).has_value();
    if (hasToken != isSignedIn.get()) {
        co_await refresh();
    }
}

std::string ZentoCreditsAccountStore::currentAppName() const {
    // An empty name in the budget counts as no name.
    if (profile.get() && profile->value().currentAppBudget && !profile->value().currentAppBudget->app.empty()) {
        return profile->value().currentAppBudget->app;
    }
    return resolvedAppName();
}

std::optional<ZentoAppBudgetStatus> ZentoCreditsAccountStore::currentAppBudget() const {
    if (!profile.get()) {
        return std::nullopt;
    }
    const ZentoCreditAccountProfile& current = *profile.get();
    if (current.currentAppBudget) {
        return current.currentAppBudget;
    }
    if (!current.appBudgets) {
        return std::nullopt;
    }
    // Both sides are lowercased, and the first match in list order wins.
    const std::string name = platform::lowercased(resolvedAppName());
    for (const auto& budget : *current.appBudgets) {
        if (platform::lowercased(budget.app) == name) {
            return budget;
        }
    }
    return std::nullopt;
}

std::vector<ZentoBudgetWarning> ZentoCreditsAccountStore::budgetWarnings() const {
    if (!profile.get() || !profile->value().budgetWarnings) {
        return {};
    }
    return *profile->value().budgetWarnings;
}

ZentoCreditsHealthStatus ZentoCreditsAccountStore::healthStatus() const {
    if (!isSignedIn || !profile.get()) {
        return ZentoCreditsHealthStatus::disconnected;
    }
    const ZentoCreditAccountProfile& current = *profile.get();
    const auto budget = currentAppBudget();
    const auto warnings = budgetWarnings();
    // The critical tests come first because the warning tests below can hold at the same time. An
    // available balance of exactly 0 is already critical, with or without a budget.
    if (current.availableMicros <= 0 || (budget && budget->exceeded)) {
        return ZentoCreditsHealthStatus::critical;
    }
    for (const auto& warning : warnings) {
        if (warning.isCritical()) {
            return ZentoCreditsHealthStatus::critical;
        }
    }
    if (budget && (reaches(budget->effectiveDailyRatio()) || budget->nearLimit ||
                   reaches(budget->effectiveMonthlyRatio()))) {
        return ZentoCreditsHealthStatus::warning;
    }
    // A warning that is not critical still lifts the status to `warning`, even when no budget was
    // found.
    if (current.lowBalance || !warnings.empty()) {
        return ZentoCreditsHealthStatus::warning;
    }
    return ZentoCreditsHealthStatus::healthy;
}

bool ZentoCreditsAccountStore::hasWarningOrAlert() const {
    const auto status = healthStatus();
    return status == ZentoCreditsHealthStatus::warning || status == ZentoCreditsHealthStatus::critical;
}

void ZentoCreditsAccountStore::applyLiveBillingBalance(std::optional<double> availableUSD,
                                                       std::optional<double> creditsAvailable) {
    availableUSD = finiteOrAbsent(availableUSD);
    creditsAvailable = finiteOrAbsent(creditsAvailable);
    // With no usable figure nothing changes, not even the sync time.
    if (!availableUSD && !creditsAvailable) {
        return;
    }
    if (profile.get()) {
        profile = profile->value().updatingBalance(availableUSD, creditsAvailable);
    } else {
        // The dollar figure wins when both are given. From credits alone, 1,999 gives 1,999,000
        // micros, which is low; 2,000 gives 2,000,000, which is not.
        const std::int64_t available =
            saturatedMicros(availableUSD ? *availableUSD * kMicrosPerDollar
                                         : *creditsAvailable * kPlaceholderMicrosPerCredit);
        ZentoCreditAccountProfile placeholder;
        placeholder.balanceMicros = available;
        placeholder.availableMicros = available;
        placeholder.heldMicros = 0;
        placeholder.creditUnitMicros = kPlaceholderCreditUnitMicros;
        placeholder.lowBalance = available < kPlaceholderLowBalanceMicros;
        placeholder.portalUrl = std::string(ZentoCreditsAccountManager::defaultPortalURL);
        profile = std::move(placeholder);
    }
    // Set without looking for a saved token. If there is none, the next `refreshIfStale()` sees
    // the mismatch and refreshes.
    isSignedIn = true;
    lastSyncedAt = now_();
}

} // namespace zentokit
