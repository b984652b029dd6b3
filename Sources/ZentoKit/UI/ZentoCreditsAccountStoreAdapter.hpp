#pragma once

#include <memory>

#include "ZentoKit/Utilities/Published.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"

namespace zentokit {

class ZentoCreditsAccountStore;

// The credits views' binding to the kit's credits account store. The store
// announces a change before it stores the value, so `changed()` is sent from
// the next event-loop turn, once for any number of changes made in between.
// Use it on the GUI thread, which runs the kit's main executor; the store must
// outlive the adapter.
class ZentoCreditsAccountStoreAdapter final : public ZentoCreditsStoreAdapter {
    Q_OBJECT

public:
    explicit ZentoCreditsAccountStoreAdapter(ZentoCreditsAccountStore& store, QObject* parent = nullptr);
    ~ZentoCreditsAccountStoreAdapter() override;

    // An adapter of the process-wide store.
    static std::shared_ptr<ZentoCreditsAccountStoreAdapter> makeShared();

    ZentoCreditsSnapshot snapshot() const override;

    asio::awaitable<void> refresh() override;
    asio::awaitable<void> refreshIfStale(double maxAgeSeconds) override;
    asio::awaitable<void> signOut() override;
    void startOneClickSignIn() override;
    void startDeviceSignIn() override;
    void cancelPendingSignIn() override;
    asio::awaitable<bool> saveManualToken(std::string code) override;
    asio::awaitable<bool> deleteAppBudget() override;
    void openTopUpPage(ZentoLanguage language) override;
    void openBudgetsPage(ZentoLanguage language) override;
    asio::awaitable<void> saveAppBudget(std::string app, std::optional<double> dailyLimitCredits,
                                        std::optional<double> monthlyLimitCredits) override;
    void setSavingBudget(bool saving) override;
    void setLastError(std::optional<std::string> message) override;
    void openWebPage(const std::string& url) override;

private:
    void scheduleChanged();

    ZentoCreditsAccountStore& store_;
    Subscription subscription_;
    bool changePending_ = false;
};

} // namespace zentokit
