/*
 * Lets the credits views work against an abstract adapter while a credits account store does the
 * work. Changes flow up: the store's announcement queues a signal, and the views then read a fresh
 * snapshot. Requests flow down as plain forwards, most to the store itself and two to its manager.
 */
#include "ZentoKit/UI/ZentoCreditsAccountStoreAdapter.hpp"

#include "ZentoKit/UI/ZentoQueuedChange.hpp"

#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"

namespace zentokit {

ZentoCreditsAccountStoreAdapter::ZentoCreditsAccountStoreAdapter(ZentoCreditsAccountStore& store, QObject* parent)
    : ZentoCreditsStoreAdapter(parent), store_(store) {
    // The callback holds a raw pointer to this adapter, so the subscription must end before the
    // adapter does; the destructor cancels it.
    subscription_ = store_.objectWillChange.subscribe([this] { scheduleChanged(); });
}

ZentoCreditsAccountStoreAdapter::~ZentoCreditsAccountStoreAdapter() { subscription_.cancel(); }

std::shared_ptr<ZentoCreditsAccountStoreAdapter> ZentoCreditsAccountStoreAdapter::makeShared() {
    // No parent is passed, so the shared pointer is the one owner; a QObject parent would delete
    // the adapter a second time.
    return std::make_shared<ZentoCreditsAccountStoreAdapter>(ZentoCreditsAccountStore::shared());
}

void ZentoCreditsAccountStoreAdapter::scheduleChanged() {
    // The flag is shared by all calls, so a burst such as a change of isRefreshing and then of
    // lastError ends in one signal.
    zentoEmitChangeOnceQueued(this, changePending_, [this] { emit changed(); });
}

ZentoCreditsSnapshot ZentoCreditsAccountStoreAdapter::snapshot() const {
    // The fields are read one after another without a lock, so they agree only while no other
    // thread changes the store.
    ZentoCreditsSnapshot values;
    values.isSignedIn = store_.isSignedIn.get();
    values.profile = store_.profile.get();
    values.isRefreshing = store_.isRefreshing.get();
    values.isSigningIn = store_.isSigningIn.get();
    values.isSavingBudget = store_.isSavingBudget.get();
    values.lastError = store_.lastError.get();
    values.pendingConnectURL = store_.pendingConnectURL.get();
    values.pendingDeviceSignIn = store_.pendingDeviceSignIn.get();
    values.currentAppName = store_.currentAppName();
    values.currentAppBudget = store_.currentAppBudget();
    values.budgetWarnings = store_.budgetWarnings();
    values.healthStatus = store_.healthStatus();
    return values;
}

asio::awaitable<void> ZentoCreditsAccountStoreAdapter::refresh() { co_await store_.refresh(); }

asio::awaitable<void> ZentoCreditsAccountStoreAdapter::refreshIfStale(double maxAgeSeconds) {
    co_await store_.refreshIfStale(maxAgeSeconds);
}

asio::awaitable<void> ZentoCreditsAccountStoreAdapter::signOut() { co_await store_.signOut(); }

void ZentoCreditsAccountStoreAdapter::startOneClickSignIn() { store_.startOneClickSignIn(); }

void ZentoCreditsAccountStoreAdapter::startDeviceSignIn() { store_.startDeviceSignIn(); }

void ZentoCreditsAccountStoreAdapter::cancelPendingSignIn() { store_.cancelPendingSignIn(); }

asio::awaitable<bool> ZentoCreditsAccountStoreAdapter::saveManualToken(std::string code) {
    // The code is a by-value parameter, so the coroutine frame owns it across suspension and can
    // move it into the store's call.
    co_return co_await store_.saveManualToken(std::move(code));
}

asio::awaitable<bool> ZentoCreditsAccountStoreAdapter::deleteAppBudget() {
    co_return co_await store_.deleteAppBudget(std::nullopt);
}

void ZentoCreditsAccountStoreAdapter::openTopUpPage(ZentoLanguage language) { store_.openTopUpPage(language); }

void ZentoCreditsAccountStoreAdapter::openBudgetsPage(ZentoLanguage language) { store_.openBudgetsPage(language); }

asio::awaitable<void> ZentoCreditsAccountStoreAdapter::saveAppBudget(std::string app,
                                                                     std::optional<double> dailyLimitCredits,
                                                                     std::optional<double> monthlyLimitCredits) {
    // This goes past the store to its manager, and nothing here sets the saving flag or the error;
    // those have their own setters, setSavingBudget and setLastError.
    co_await store_.manager().saveAppBudget(std::move(app), dailyLimitCredits, monthlyLimitCredits, std::nullopt);
}

void ZentoCreditsAccountStoreAdapter::setSavingBudget(bool saving) { store_.isSavingBudget = saving; }

void ZentoCreditsAccountStoreAdapter::setLastError(std::optional<std::string> message) {
    store_.lastError = std::move(message);
}

void ZentoCreditsAccountStoreAdapter::openWebPage(const std::string& url) { store_.manager().openInBrowser(url); }

} // namespace zentokit
