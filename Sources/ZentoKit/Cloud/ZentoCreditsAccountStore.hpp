#pragma once

#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoDeviceSignInStart.hpp"
#include "ZentoKit/Cloud/ZentoGatewayAIModelsResponse.hpp"
#include "ZentoKit/Utilities/Published.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentokit {

class ZentoCreditsAccountManager;

// The kit's state object for the shared credits account, confined to the main
// executor (`platform::MainExecutor`): what the credits views show, kept
// current from the gateway through the manager. Its coroutines are spawned on
// the main executor and suspend only while the manager works; every state
// change happens there between such waits. Nothing here throws: errors end up
// in `lastError`.
class ZentoCreditsAccountStore {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // `now` is the clock of `lastSyncedAt` and of the staleness test.
    explicit ZentoCreditsAccountStore(std::shared_ptr<ZentoCreditsAccountManager> manager,
                                      Clock now = [] { return std::chrono::system_clock::now(); });
    ZentoCreditsAccountStore(const ZentoCreditsAccountStore&) = delete;
    ZentoCreditsAccountStore& operator=(const ZentoCreditsAccountStore&) = delete;

    // The process-wide store over `ZentoCreditsAccountManager::shared()`, made
    // on first use; it lives until the process ends.
    static ZentoCreditsAccountStore& shared();

    // Sent before any published property below changes.
    ObjectWillChange objectWillChange;

    Published<bool> isSignedIn{false, &objectWillChange};
    Published<std::optional<ZentoCreditAccountProfile>> profile{std::nullopt, &objectWillChange};
    Published<std::vector<ZentoGatewayAIProvider>> activeAIProviders{{}, &objectWillChange};
    Published<bool> isRefreshing{false, &objectWillChange};
    Published<bool> isSigningIn{false, &objectWillChange};
    Published<bool> isSavingBudget{false, &objectWillChange};
    Published<std::optional<std::string>> pendingConnectURL{std::nullopt, &objectWillChange};
    Published<std::optional<ZentoDeviceSignInStart>> pendingDeviceSignIn{std::nullopt, &objectWillChange};
    Published<std::optional<TimePoint>> lastSyncedAt{std::nullopt, &objectWillChange};
    Published<std::optional<std::string>> lastError{std::nullopt, &objectWillChange};

    ZentoCreditsAccountManager& manager() const { return *manager_; }

    // Brings the state up to date from the gateway; returns at once while
    // another refresh is under way.
    asio::awaitable<void> refresh();
    // Refreshes when never synced, when the last sync is `maxAgeSeconds` old or
    // older, or when the presence of a saved token no longer matches
    // `isSignedIn` (another application signed in or out).
    asio::awaitable<void> refreshIfStale(double maxAgeSeconds);

    // The current budget's application when it names one, else this
    // application's display name.
    std::string currentAppName() const;
    // The profile's current budget, else the budget of this application's
    // name (compared ignoring letter case).
    std::optional<ZentoAppBudgetStatus> currentAppBudget() const;
    std::vector<ZentoBudgetWarning> budgetWarnings() const;
    ZentoCreditsHealthStatus healthStatus() const;
    bool hasWarningOrAlert() const;

    // Takes the balance reported with an AI reply (figures that are infinite
    // or not a number count as absent); signs the store in with a placeholder
    // profile when it has none. Call on the main executor.
    void applyLiveBillingBalance(std::optional<double> availableUSD, std::optional<double> creditsAvailable);

private:
    std::shared_ptr<ZentoCreditsAccountManager> manager_;
    Clock now_;
};

} // namespace zentokit
