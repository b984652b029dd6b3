#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoDeviceSignInStart.hpp"

namespace zentokit {

// The credits store's published and derived values at one moment: all that
// the credits views draw from.
struct ZentoCreditsSnapshot {
    bool isSignedIn = false;
    std::optional<ZentoCreditAccountProfile> profile;
    bool isRefreshing = false;
    bool isSigningIn = false;
    bool isSavingBudget = false;
    std::optional<std::string> lastError;
    std::optional<std::string> pendingConnectURL;
    std::optional<ZentoDeviceSignInStart> pendingDeviceSignIn;
    std::string currentAppName;
    std::optional<ZentoAppBudgetStatus> currentAppBudget;
    std::vector<ZentoBudgetWarning> budgetWarnings;
    ZentoCreditsHealthStatus healthStatus = ZentoCreditsHealthStatus::disconnected;

    // The views show the account only once its profile has loaded.
    bool hasAccount() const { return isSignedIn && profile.has_value(); }

    bool operator==(const ZentoCreditsSnapshot&) const = default;
};

} // namespace zentokit
