#include "ZentoKit/UI/ZentoCreditsTasks.hpp"

#include <exception>

#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/UI/ZentoUiTask.hpp"

namespace zentokit {

asio::awaitable<void> zentoCreditsRefresh(std::shared_ptr<ZentoCreditsStoreAdapter> store) {
    co_await store->refresh();
}

asio::awaitable<void> zentoCreditsRefreshIfStale(std::shared_ptr<ZentoCreditsStoreAdapter> store,
                                                 double maxAgeSeconds) {
    co_await store->refreshIfStale(maxAgeSeconds);
}

asio::awaitable<void> zentoCreditsSignOut(std::shared_ptr<ZentoCreditsStoreAdapter> store) {
    co_await store->signOut();
}

asio::awaitable<bool> zentoCreditsSaveManualToken(std::shared_ptr<ZentoCreditsStoreAdapter> store, std::string code) {
    co_return co_await store->saveManualToken(std::move(code));
}

asio::awaitable<bool> zentoCreditsDeleteAppBudget(std::shared_ptr<ZentoCreditsStoreAdapter> store) {
    co_return co_await store->deleteAppBudget();
}

asio::awaitable<bool> zentoCreditsSaveCaps(std::shared_ptr<ZentoCreditsStoreAdapter> store,
                                           std::optional<double> dailyLimitCredits,
                                           std::optional<double> monthlyLimitCredits, ZentoLanguage language) {
    if (store->snapshot().isSavingBudget) {
        co_return false; // another budget call runs: this tap ends silently
    }
    store->setSavingBudget(true);
    // The application as the store names it now, not at the tap.
    std::string app = store->snapshot().currentAppName;
    std::optional<std::string> failure;
    try {
        co_await store->saveAppBudget(std::move(app), dailyLimitCredits, monthlyLimitCredits);
    } catch (const ZentoCreditsError& error) {
        failure = error.describe(language); // what() is the English text, for logs
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "Unknown error";
    }
    if (failure) {
        store->setLastError(std::move(failure));
        store->setSavingBudget(false);
        co_return false;
    }
    store->setLastError(std::nullopt);
    co_await store->refresh();
    store->setSavingBudget(false);
    co_return true;
}

void zentoStartCreditsTask(std::shared_ptr<ZentoCreditsStoreAdapter> store, asio::awaitable<void> task) {
    ZentoUiTask::start(std::move(store), std::move(task), [](ZentoCreditsStoreAdapter&, ZentoUiOutcome<void>) {});
}

} // namespace zentokit
