// The actions of ZentoCreditsAccountStore: the two sign-in flows and their
// cancellation, pasted connection codes, sign-out, budgets and portal pages.

#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/HTTPClient.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/URLComponents.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace zentokit {

namespace {

using namespace std::chrono_literals;

constexpr double kBrowserSignInTimeoutSeconds = 180;
// A floor for the gateway's figure: a reported lifetime of 0 still leaves a minute to approve.
constexpr std::chrono::seconds kShortestDeviceLifetime = 60s;
constexpr std::chrono::seconds kShortestPollInterval = 3s;
constexpr std::chrono::seconds kSlowDownStep = 3s;
constexpr std::chrono::seconds kLongestPollInterval = 20s;
// Longer intervals and lifetimes than this are read as this (the gateway's figures are bounded).
constexpr std::int64_t kLongestDeviceSeconds = 24 * 3600;

std::string expiredMessage() { return zentoText("Device approval code expired.", "Onay kodunun süresi doldu."); }

// A cancelled flow can surface as the manager's own error, as an aborted transfer or as an aborted
// asio wait, depending on what it was waiting for. All three have to be recognised here, or
// cancelling would leave a message in `lastError`.
bool isCancellation(const std::exception& error) {
    if (auto* credits = dynamic_cast<const ZentoCreditsError*>(&error)) {
        return credits->kind() == ZentoCreditsError::Kind::signInCancelled;
    }
    if (auto* transfer = dynamic_cast<const platform::HTTPClientError*>(&error)) {
        return transfer->kind() == platform::HTTPClientError::Kind::cancelled;
    }
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return system->code() == asio::error::operation_aborted;
    }
    return false;
}

// Credits errors are worded in the interface language, which their `what()` is not; other
// exceptions have only `what()`.
std::string descriptionOf(const std::exception& error) {
    if (auto* credits = dynamic_cast<const ZentoCreditsError*>(&error)) return credits->errorDescription();
    return error.what();
}

// Rejects text that does not parse, other schemes such as `file`, and addresses without a host.
bool isWebAddress(const std::string& address) {
    auto components = platform::parseURLComponents(address);
    return components && (components->scheme == "http" || components->scheme == "https") &&
           !components->host.empty();
}

// Reads the cancellation state of the calling flow, which nested awaitables share. The poll loop
// needs it because a replaced `Sleep` may return normally after a cancellation.
asio::awaitable<bool> taskCancelled() {
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

} // namespace

ZentoCreditsAccountStore::~ZentoCreditsAccountStore() {
    // Expires before the signal is sent, so a flow that resumes because of the signal already
    // finds the store gone and leaves its members alone.
    alive_.reset();
    if (activeSignInTask_) activeSignInTask_->emit(asio::cancellation_type::terminal);
}

// A flow copies both functions when it begins, so a change reaches only flows that begin later. An
// empty function selects the built-in clock or timer.
void ZentoCreditsAccountStore::setDevicePollTiming(SteadyClock clock, Sleep sleep) {
    pollClock_ = std::move(clock);
    pollSleep_ = std::move(sleep);
}

// Without a profile, as before the first sign-in, the default portal is used.
std::string ZentoCreditsAccountStore::portalBase() const {
    const auto& current = profile.get();
    return current ? current->portalUrl : std::string(ZentoCreditsAccountManager::defaultPortalURL);
}

void ZentoCreditsAccountStore::cancelPendingSignIn() {
    // The member is emptied before the signal goes out, so the cancelled flow no longer counts as
    // the active one and its `finishSignIn()` does nothing. With no flow running, only the fields
    // below are reset.
    if (auto task = std::exchange(activeSignInTask_, nullptr)) task->emit(asio::cancellation_type::terminal);
    isSigningIn = false;
    pendingConnectURL = std::nullopt;
    pendingDeviceSignIn = std::nullopt;
}

void ZentoCreditsAccountStore::launchSignIn(SignInFlow flow, std::string base) {
    // Has to come first: it clears `isSigningIn` and the pending fields, which would otherwise
    // undo the lines below.
    cancelPendingSignIn();
    isSigningIn = true;
    lastError = std::nullopt;
    auto task = std::make_shared<asio::cancellation_signal>();
    // Stored before the spawn, so the flow finds itself active however early it starts to run.
    activeSignInTask_ = task;
    // The signal lives as long as the task that listens to it.
    asio::co_spawn(platform::MainExecutor::shared().executor(), (this->*flow)(std::move(base), task, alive_),
                   asio::bind_cancellation_slot(task->slot(), [task](std::exception_ptr) {}));
}

// A task replaced by a newer flow leaves the newer flow's state alone.
void ZentoCreditsAccountStore::finishSignIn(const std::shared_ptr<asio::cancellation_signal>& task) {
    // After a plain cancellation the member is null, which differs from `task` as well.
    if (activeSignInTask_ != task) return;
    activeSignInTask_.reset();
    isSigningIn = false;
    pendingConnectURL = std::nullopt;
    pendingDeviceSignIn = std::nullopt;
}

void ZentoCreditsAccountStore::startOneClickSignIn() {
    launchSignIn(&ZentoCreditsAccountStore::browserSignInFlow, portalBase());
}

// The device flow ignores its string; the parameter is there so that both flows fit `SignInFlow`.
void ZentoCreditsAccountStore::startDeviceSignIn() { launchSignIn(&ZentoCreditsAccountStore::deviceSignInFlow, {}); }

asio::awaitable<void> ZentoCreditsAccountStore::browserSignInFlow(std::string base,
                                                                  std::shared_ptr<asio::cancellation_signal> task,
                                                                  std::weak_ptr<void> alive) {
    // A copy of its own keeps the manager alive through the wait, even if the store is destroyed
    // meanwhile.
    auto manager = manager_;
    auto publish = [this, alive, task](const std::string& address) {
        // Called on the manager's side; the store changes on the main executor.
        platform::MainExecutor::shared().post([this, alive, task, address] {
            // Tested when the posted work runs, not when it is posted, since the store may have
            // gone or a newer flow begun in between. `alive` comes first because
            // `activeSignInTask_` may be read only while the store exists.
            if (!alive.expired() && activeSignInTask_ == task) pendingConnectURL = address;
        });
    };
    std::optional<std::string> failure;
    bool succeeded = false;
    try {
        co_await manager->startOneClickSignIn(base, kBrowserSignInTimeoutSeconds, true, false, publish);
        succeeded = true;
    } catch (const std::exception& error) {
        if (!isCancellation(error)) failure = descriptionOf(error);
    }
    // Nothing of the store may be touched after a wait before this test.
    if (alive.expired()) co_return;
    if (succeeded) {
        // Runs while `isSigningIn` is still true, so the account is loaded before the flow is
        // shown as finished.
        co_await refresh();
        if (alive.expired()) co_return;
    }
    if (failure) lastError = failure;
    finishSignIn(task);
}

asio::awaitable<void> ZentoCreditsAccountStore::deviceSignInFlow(std::string,
                                                                 std::shared_ptr<asio::cancellation_signal> task,
                                                                 std::weak_ptr<void> alive) {
    auto manager = manager_;
    auto clock = pollClock_ ? pollClock_ : [] { return std::chrono::steady_clock::now(); };
    Sleep sleep = pollSleep_;
    if (!sleep) {
        // The timer runs on the flow's own executor. Cancelling the flow aborts the wait with an
        // error that `isCancellation()` recognises.
        sleep = [](std::chrono::seconds interval) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, interval);
            co_await timer.async_wait(asio::use_awaitable);
        };
    }
    std::optional<std::string> failure;
    try {
        const std::string clientName =
            ZentoFeedbackService::resolvedCurrentAppName(platform::Bundle::main(), "Kelvane");
        const ZentoDeviceSignInStart start = co_await manager->startDeviceSignIn(clientName);
        if (alive.expired()) co_return;
        // Published before the browser opens, so the code is available to the views even if no
        // page can be shown.
        pendingDeviceSignIn = start;

        // Only a web address goes to the browser; polling goes on either way.
        if (isWebAddress(start.verificationURIComplete)) {
            manager->openInBrowser(start.verificationURIComplete);
        } else if (isWebAddress(start.verificationURI)) {
            manager->openInBrowser(start.verificationURI);
        }

        // Clamped first, then raised to the floor: 900 stays 900 s, 10 and -5 both become 60 s,
        // and 1,000,000 becomes 86,400 s.
        const auto lifetime = std::max(std::chrono::seconds(std::clamp<std::int64_t>(start.expiresIn, 0, kLongestDeviceSeconds)),
                                       kShortestDeviceLifetime);
        const auto deadline = clock() + lifetime;
        // Bounded in the same way: 5 stays 5 s, while 0 becomes 3 s, so the loop cannot poll
        // without a pause.
        auto interval = std::max(std::chrono::seconds(std::clamp<std::int64_t>(start.interval, 0, kLongestDeviceSeconds)),
                                 kShortestPollInterval);
        bool ended = false;
        // The deadline is tested before the wait, so the last poll can fall after it: with 60 s
        // and an interval of 7 s, the test at 56 s passes and a poll follows at about 63 s.
        while (!ended && clock() < deadline) {
            if (co_await taskCancelled()) co_return;
            co_await sleep(interval);
            // Returning without `finishSignIn()` is enough here: `cancelPendingSignIn()` has
            // already reset the fields, and a destroyed store has none.
            if (alive.expired() || co_await taskCancelled()) co_return;
            const ZentoDevicePollResult outcome = co_await manager->pollDeviceSignIn(start.deviceCode);
            if (alive.expired()) co_return;
            switch (outcome.kind) {
            case ZentoDevicePollResult::Case::pending: break;
            case ZentoDevicePollResult::Case::slowDown:
                // The longer interval holds for the rest of the flow. From 5 s, repeated requests
                // give 8, 11, 14, 17 and 20 s, then it stays at 20.
                interval = std::min(interval + kSlowDownStep, kLongestPollInterval);
                break;
            case ZentoDevicePollResult::Case::denied:
                failure = zentoText("Device connection was denied.", "Cihaz bağlantısı reddedildi.");
                ended = true;
                break;
            case ZentoDevicePollResult::Case::expired:
                failure = expiredMessage();
                ended = true;
                break;
            case ZentoDevicePollResult::Case::approved:
                // Cleared before the refresh, so a used code is not shown while the profile loads.
                // If the refresh fails it records its own `lastError`, and `failure` stays empty
                // so as not to replace it.
                pendingDeviceSignIn = std::nullopt;
                co_await refresh();
                if (alive.expired()) co_return;
                ended = true;
                break;
            }
        }
        // The loop ended by its deadline, not by an answer from the gateway.
        if (!ended) failure = expiredMessage();
    } catch (const std::exception& error) {
        // An exception skips the checks in the loop, so the store's life is tested again. Any
        // error from a poll ends the whole flow; it is not retried.
        if (alive.expired()) co_return;
        if (!isCancellation(error)) failure = descriptionOf(error);
    }
    if (failure) lastError = failure;
    finishSignIn(task);
}

asio::awaitable<bool> ZentoCreditsAccountStore::saveManualToken(std::string code) {
    const std::string trimmedCode = platform::trimmed(code);
    // Tested before the cancellation below, so pasting blank text does not stop a running sign-in.
    if (trimmedCode.empty()) {
        lastError = zentoText("Please paste a valid Kelvane token.", "Lütfen geçerli bir Kelvane jetonu yapıştırın.");
        co_return false;
    }
    cancelPendingSignIn();
    std::optional<std::string> failure;
    try {
        co_await manager_->saveToken(trimmedCode);
    } catch (const std::exception& error) {
        failure = descriptionOf(error);
    }
    if (failure) {
        // The code was not stored: what the store shows stays as it was.
        lastError = failure;
        co_return false;
    }
    co_await refresh();
    // False when the gateway rejects the new token. If the refresh fails for another reason,
    // `isSignedIn` keeps its earlier value, and that is the answer.
    co_return isSignedIn.get();
}

asio::awaitable<void> ZentoCreditsAccountStore::signOut() {
    // A running sign-in is cancelled first, so that it does not go on to bring an account back
    // after the sign-out.
    cancelPendingSignIn();
    co_await manager_->signOut();
    isSignedIn = false;
    profile = std::nullopt;
    activeAIProviders.set({});
    // Leaves the same state as a refresh that finds no token, sync time included.
    lastSyncedAt = now_();
    lastError = std::nullopt;
}

asio::awaitable<bool> ZentoCreditsAccountStore::budgetCall(std::optional<std::string> app,
                                                           std::function<asio::awaitable<void>(std::string)> call) {
    // Tested and set with no wait in between, so a second call on the main executor cannot slip
    // through.
    if (isSavingBudget) co_return false;
    isSavingBudget = true;
    std::string name = app ? platform::trimmed(*app) : std::string();
    // A missing or blank name, such as "  ", means the current application.
    if (name.empty()) name = currentAppName();
    std::optional<std::string> failure;
    try {
        co_await call(std::move(name));
    } catch (const std::exception& error) {
        failure = descriptionOf(error);
    }
    if (failure) {
        lastError = failure;
        isSavingBudget = false;
        co_return false;
    }
    // Cleared before the refresh, so an error from the refresh itself remains visible. The answer
    // is still true then, because the budget call succeeded.
    lastError = std::nullopt;
    co_await refresh();
    isSavingBudget = false;
    co_return true;
}

asio::awaitable<bool> ZentoCreditsAccountStore::saveAppBudget(std::optional<std::string> app,
                                                              std::optional<double> dailyLimitCredits,
                                                              std::optional<double> monthlyLimitCredits,
                                                              std::optional<double> lowBalanceThresholdCredits) {
    // The lambda captures this copy and not the store. Absent limits are passed on as absent, not
    // as zero.
    auto manager = manager_;
    // Named first: GCC 12 destroys a lambda temporary inside a co_await twice.
    std::function<asio::awaitable<void>(std::string)> save = [=](std::string name) -> asio::awaitable<void> {
        co_await manager->saveAppBudget(std::move(name), dailyLimitCredits, monthlyLimitCredits,
                                        lowBalanceThresholdCredits, std::nullopt);
    };
    co_return co_await budgetCall(std::move(app), std::move(save));
}

asio::awaitable<bool> ZentoCreditsAccountStore::deleteAppBudget(std::optional<std::string> app) {
    auto manager = manager_;
    std::function<asio::awaitable<void>(std::string)> remove = [=](std::string name) -> asio::awaitable<void> {
        co_await manager->deleteAppBudget(std::move(name), std::nullopt);
    };
    // Shares the `isSavingBudget` guard with saving, so a delete and a save cannot overlap.
    co_return co_await budgetCall(std::move(app), std::move(remove));
}

void ZentoCreditsAccountStore::openTopUpPage(ZentoLanguage language) {
    // When no address can be formed, nothing opens and no error is recorded.
    if (auto address = ZentoCreditsAccountManager::topUpURL(portalBase(), language)) manager_->openInBrowser(*address);
}

void ZentoCreditsAccountStore::openBudgetsPage(ZentoLanguage language) {
    if (auto address = ZentoCreditsAccountManager::budgetsURL(portalBase(), language)) {
        manager_->openInBrowser(*address);
    }
}

} // namespace zentokit
