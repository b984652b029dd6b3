#pragma once

#include "Platform/MainExecutor.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoAIClient.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zentotest {

inline constexpr const char* kOllamaPath = "/api/chat";
inline constexpr const char* kOpenAIPath = "/v1/chat/completions";
inline constexpr const char* kGatewayPath = "/v1/ai/chat/completions";

// A client whose gateway is a loopback peer (through $KELVANE_API_URL), with
// an account folder of its own and a recording balance callback.
class AIClientFixture : public ::testing::Test {
protected:
    TempDir home;
    LoopbackHTTPPeer peer;
    ScopedEnvironment environment{{{"HOME", home.path().string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"KELVANE_API_URL", peer.baseURL()},
                                   {"KELVANE_ACCOUNT_DIR", std::nullopt},
                                   {"RANKELLE_ACCOUNT_DIR", std::nullopt}}};
    std::shared_ptr<zentokit::ZentoCreditsAccountManager> manager =
        std::make_shared<zentokit::ZentoCreditsAccountManager>(home / "account");

    mutable std::mutex reportsMutex;
    std::vector<zentokit::ZentoAIClient::LiveBalance> reports;
    // The callback takes a little while, so a report made after the end of a
    // stream would be seen missing.
    zentokit::ZentoAIClient client{nullptr, manager,
                                   [this](std::optional<double> usd, std::optional<double> credits)
                                       -> asio::awaitable<void> {
                                       asio::steady_timer timer(co_await asio::this_coro::executor,
                                                                std::chrono::milliseconds(20));
                                       co_await timer.async_wait(asio::use_awaitable);
                                       std::lock_guard lock(reportsMutex);
                                       reports.push_back({usd, credits});
                                   }};

    std::vector<zentokit::ZentoAIClient::LiveBalance> reported() const {
        std::lock_guard lock(reportsMutex);
        return reports;
    }

    void saveToken(const std::string& token) { runAwaitable(manager->saveToken(token)); }

    zentokit::ZentoAIConfig config(zentokit::ZentoAIProvider provider, const std::string& path) const {
        return zentokit::ZentoAIConfig::make(provider, peer.baseURL() + path, "model-x");
    }
};

// What a one-shot call or a stream gave: the reply or the pieces, and the
// error it ended with.
struct Outcome {
    std::string reply;
    std::vector<std::string> pieces;
    std::exception_ptr error;

    template <typename E> std::optional<E> errorAs() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

inline asio::awaitable<Outcome> drain(zentokit::ZentoAIChatStream stream) {
    Outcome outcome;
    try {
        while (auto piece = co_await stream.next()) {
            outcome.pieces.push_back(std::move(*piece));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline asio::awaitable<Outcome> completeOnce(asio::awaitable<std::string> call) {
    Outcome outcome;
    try {
        outcome.reply = co_await std::move(call);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Runs the awaitable on a thread of its own while this thread drives the
// main executor, as a host's main loop would.
inline Outcome whileDrivingMain(asio::awaitable<Outcome> work) {
    std::atomic<bool> done = false;
    Outcome outcome;
    std::thread worker([&] {
        outcome = runAwaitable(std::move(work));
        done = true;
    });
    const bool finished =
        platform::MainExecutor::shared().runUntil([&] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    EXPECT_TRUE(finished);
    return outcome;
}

} // namespace zentotest
