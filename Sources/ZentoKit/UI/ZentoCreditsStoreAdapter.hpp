#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include <QObject>

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsSnapshot.hpp"

namespace zentokit {

// A credits view that comes on screen asks the store for a fresh sync when
// its last one is older than this.
inline constexpr double zentoCreditsViewRefreshMaxAgeSeconds = 300;

// What the credits views see of the credits account store: its values as a
// snapshot, a `changed()` signal on the GUI thread after they change, and the
// actions the views call. `ZentoCreditsAccountStoreAdapter` binds the kit's
// store; tests put a fake in place. The awaitable actions run on the kit's
// main executor (start them with ZentoUiTask); keep the adapter in a
// std::shared_ptr that such tasks hold, since they outlive their views.
class ZentoCreditsStoreAdapter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual ZentoCreditsSnapshot snapshot() const = 0;

    virtual asio::awaitable<void> refresh() = 0;
    virtual asio::awaitable<void> refreshIfStale(double maxAgeSeconds) = 0;
    virtual asio::awaitable<void> signOut() = 0;
    virtual void startOneClickSignIn() = 0;
    virtual void startDeviceSignIn() = 0;
    virtual void cancelPendingSignIn() = 0;
    // True when the pasted code left the account signed in.
    virtual asio::awaitable<bool> saveManualToken(std::string code) = 0;
    // Removes the current application's budget; false when another budget
    // call runs or the removal failed (the store then holds the reason).
    virtual asio::awaitable<bool> deleteAppBudget() = 0;
    virtual void openTopUpPage(ZentoLanguage language) = 0;
    virtual void openBudgetsPage(ZentoLanguage language) = 0;

    // The account manager's cap save for `app`; throws the manager's errors.
    virtual asio::awaitable<void> saveAppBudget(std::string app, std::optional<double> dailyLimitCredits,
                                                std::optional<double> monthlyLimitCredits) = 0;
    // The budget editor drives these two store values around its own save.
    virtual void setSavingBudget(bool saving) = 0;
    virtual void setLastError(std::optional<std::string> message) = 0;

    // Opens a web page (http or https only) in the desktop's browser.
    virtual void openWebPage(const std::string& url) = 0;

signals:
    void changed();
};

} // namespace zentokit
