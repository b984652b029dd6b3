#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"

namespace zentotest {

// A credits store for view tests and the gallery: values set by the test,
// actions recorded. Every awaitable action yields to the executor once, as a
// network call would, before it ends.
class FakeCreditsStore final : public zentokit::ZentoCreditsStoreAdapter {
public:
    struct SavedCaps {
        std::string app;
        std::optional<double> daily;
        std::optional<double> monthly;
    };

    zentokit::ZentoCreditsSnapshot values;

    int refreshCalls = 0;
    int refreshIfStaleCalls = 0;
    std::vector<double> refreshIfStaleAges;
    int signOutCalls = 0;
    int oneClickCalls = 0;
    int deviceCalls = 0;
    int cancelCalls = 0;
    int deleteCalls = 0;
    std::vector<std::string> manualTokens;
    std::vector<SavedCaps> savedCaps;
    std::vector<std::string> openedPages;
    std::vector<std::pair<std::string, zentokit::ZentoLanguage>> portalPages;

    bool manualTokenSignsIn = true;
    bool deleteSucceeds = true;
    std::optional<std::string> saveFailure;
    // Thrown by the cap save in place of `saveFailure`, as the manager throws.
    std::optional<zentokit::ZentoCreditsError> saveError;

    // Changes the values and tells the views, as the store would.
    void update(const std::function<void(zentokit::ZentoCreditsSnapshot&)>& change) {
        change(values);
        emit changed();
    }

    zentokit::ZentoCreditsSnapshot snapshot() const override { return values; }

    asio::awaitable<void> refresh() override {
        ++refreshCalls;
        co_await yield();
    }
    asio::awaitable<void> refreshIfStale(double maxAgeSeconds) override {
        ++refreshIfStaleCalls;
        refreshIfStaleAges.push_back(maxAgeSeconds);
        co_await yield();
    }
    asio::awaitable<void> signOut() override {
        ++signOutCalls;
        co_await yield();
        update([](auto& v) {
            v.isSignedIn = false;
            v.profile.reset();
        });
    }
    void startOneClickSignIn() override {
        ++oneClickCalls;
        update([](auto& v) { v.isSigningIn = true; });
    }
    void startDeviceSignIn() override {
        ++deviceCalls;
        update([](auto& v) { v.isSigningIn = true; });
    }
    void cancelPendingSignIn() override {
        ++cancelCalls;
        update([](auto& v) {
            v.isSigningIn = false;
            v.pendingConnectURL.reset();
            v.pendingDeviceSignIn.reset();
        });
    }
    asio::awaitable<bool> saveManualToken(std::string code) override {
        manualTokens.push_back(code);
        co_await yield();
        co_return manualTokenSignsIn;
    }
    asio::awaitable<bool> deleteAppBudget() override {
        ++deleteCalls;
        co_await yield();
        co_return deleteSucceeds;
    }
    void openTopUpPage(zentokit::ZentoLanguage language) override { portalPages.emplace_back("top-up", language); }
    void openBudgetsPage(zentokit::ZentoLanguage language) override { portalPages.emplace_back("budgets", language); }
    asio::awaitable<void> saveAppBudget(std::string app, std::optional<double> daily,
                                        std::optional<double> monthly) override {
        savedCaps.push_back({std::move(app), daily, monthly});
        co_await yield();
        if (saveError) {
            throw *saveError;
        }
        if (saveFailure) {
            throw std::runtime_error(*saveFailure);
        }
    }
    void setSavingBudget(bool saving) override {
        update([saving](auto& v) { v.isSavingBudget = saving; });
    }
    void setLastError(std::optional<std::string> message) override {
        update([&message](auto& v) { v.lastError = message; });
    }
    void openWebPage(const std::string& url) override { openedPages.push_back(url); }

private:
    static asio::awaitable<void> yield() {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
};

} // namespace zentotest
