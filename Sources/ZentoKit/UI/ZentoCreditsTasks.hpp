#pragma once

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"

// The credits views' unkept tasks: each holds the store adapter for as long
// as it runs, so it finishes and writes to the store after its view is gone.
// Start them with ZentoUiTask (or zentoStartCreditsTask when nothing is
// delivered back).
namespace zentokit {

asio::awaitable<void> zentoCreditsRefresh(std::shared_ptr<ZentoCreditsStoreAdapter> store);
asio::awaitable<void> zentoCreditsRefreshIfStale(std::shared_ptr<ZentoCreditsStoreAdapter> store, double maxAgeSeconds);
asio::awaitable<void> zentoCreditsSignOut(std::shared_ptr<ZentoCreditsStoreAdapter> store);
asio::awaitable<bool> zentoCreditsSaveManualToken(std::shared_ptr<ZentoCreditsStoreAdapter> store, std::string code);
asio::awaitable<bool> zentoCreditsDeleteAppBudget(std::shared_ptr<ZentoCreditsStoreAdapter> store);

// The budget editor's save: nothing while another budget call runs; else
// marks the store busy, saves the caps for the current application, and on
// success clears the store's error and refreshes it; a failure leaves its
// description, worded in `language`, in the store's error. True when the caps
// were saved.
asio::awaitable<bool> zentoCreditsSaveCaps(std::shared_ptr<ZentoCreditsStoreAdapter> store,
                                           std::optional<double> dailyLimitCredits,
                                           std::optional<double> monthlyLimitCredits, ZentoLanguage language);

// Runs `task` on the main executor; its end is not reported.
void zentoStartCreditsTask(std::shared_ptr<ZentoCreditsStoreAdapter> store, asio::awaitable<void> task);

} // namespace zentokit
