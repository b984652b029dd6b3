#pragma once

#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoDeviceSignInStart.hpp"
#include "ZentoKit/Cloud/ZentoGatewayAIModelsResponse.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Utilities/Published.hpp"

#include <asio/awaitable.hpp>

namespace asio {
class cancellation_signal;
}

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
    // Cancels a running sign-in; its task then ends without touching the store.
    ~ZentoCreditsAccountStore();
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

    // Sign-in, budgets and portal pages. Each sign-in flow runs as one task on
    // the main executor, at most one at a time; starting one, saving a pasted
    // code and signing out cancel the running one first. The flows never
    // throw: a cancellation is silent, any other failure ends in `lastError`.
    void cancelPendingSignIn();
    void startOneClickSignIn();
    void startDeviceSignIn();
    // Stores a pasted connection code (trimmed) as the bearer token and
    // answers `isSignedIn` after a refresh.
    asio::awaitable<bool> saveManualToken(std::string code);
    asio::awaitable<void> signOut();
    // Both answer false at once, without a message, while another budget call runs.
    asio::awaitable<bool> saveAppBudget(std::optional<std::string> app, std::optional<double> dailyLimitCredits,
                                        std::optional<double> monthlyLimitCredits,
                                        std::optional<double> lowBalanceThresholdCredits);
    asio::awaitable<bool> deleteAppBudget(std::optional<std::string> app);
    void openTopUpPage(ZentoLanguage language);
    void openBudgetsPage(ZentoLanguage language);

    // The device poll's clock and wait; tests put a virtual clock in place.
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<asio::awaitable<void>(std::chrono::seconds)>;
    void setDevicePollTiming(SteadyClock clock, Sleep sleep);

private:
    std::string portalBase() const;
    using SignInFlow = asio::awaitable<void> (ZentoCreditsAccountStore::*)(std::string,
                                                                           std::shared_ptr<asio::cancellation_signal>,
                                                                           std::weak_ptr<void>);
    void launchSignIn(SignInFlow flow, std::string portalBase);
    void finishSignIn(const std::shared_ptr<asio::cancellation_signal>& task);
    asio::awaitable<void> browserSignInFlow(std::string portalBase, std::shared_ptr<asio::cancellation_signal> task,
                                            std::weak_ptr<void> alive);
    asio::awaitable<void> deviceSignInFlow(std::string unused, std::shared_ptr<asio::cancellation_signal> task,
                                           std::weak_ptr<void> alive);
    asio::awaitable<bool> budgetCall(std::optional<std::string> app,
                                     std::function<asio::awaitable<void>(std::string)> call);

    std::shared_ptr<ZentoCreditsAccountManager> manager_;
    Clock now_;
    std::shared_ptr<asio::cancellation_signal> activeSignInTask_;
    // Expires with the store; a sign-in task checks it after every wait.
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
    SteadyClock pollClock_;
    Sleep pollSleep_;
};

} // namespace zentokit
