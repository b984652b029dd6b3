#include "Platform/DistributedNotificationCenter.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using platform::DistributedNotificationCenter;
using Notification = DistributedNotificationCenter::Notification;
using namespace std::chrono_literals;

namespace {

// Collects what an observation receives, for a test thread to wait on.
class Inbox {
public:
    DistributedNotificationCenter::Handler handler() {
        return [this](const Notification& notification) {
            std::lock_guard lock(mutex_);
            received_.push_back(notification);
            changed_.notify_all();
        };
    }

    bool waitForCount(std::size_t count, std::chrono::seconds timeout = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    }

    std::vector<Notification> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notification> received_;
};

bool hasSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

} // namespace

TEST(DistributedNotificationCenter, ObserverReceivesItsNameWithObjectAndUserInfo) {
    if (!hasSessionBus()) {
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    }
    Inbox inbox;
    auto observation = DistributedNotificationCenter::observe("com.kelvane.test.one", inbox.handler());
    ASSERT_TRUE(observation.isListening());

    DistributedNotificationCenter::post("com.kelvane.test.other");
    DistributedNotificationCenter::post("com.kelvane.test.one", "sender", {{"site", "blog.test"}, {"n", "1"}});
    DistributedNotificationCenter::post("com.kelvane.test.one");
    ASSERT_TRUE(inbox.waitForCount(2));

    const auto received = inbox.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].name, "com.kelvane.test.one");
    EXPECT_EQ(received[0].object, "sender");
    EXPECT_EQ(received[0].userInfo, (DistributedNotificationCenter::UserInfo{{"n", "1"}, {"site", "blog.test"}}));
    EXPECT_FALSE(received[1].object);
    EXPECT_TRUE(received[1].userInfo.empty());
}

TEST(DistributedNotificationCenter, ObserverReceivesAnotherProgramsSignal) {
    if (!hasSessionBus()) {
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    }
    Inbox inbox;
    auto observation = DistributedNotificationCenter::observe("com.kelvane.test.foreign", inbox.handler());
    ASSERT_TRUE(observation.isListening());
    const auto sent = zentotest::runProgram(
        "dbus-send", {"--session", "--type=signal", "/com/kelvane/Notifications",
                      "com.kelvane.DistributedNotification.Posted", "string:com.kelvane.test.foreign", "string:",
                      "dict:string:string:reason,manual"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    ASSERT_TRUE(inbox.waitForCount(1));
    const auto received = inbox.received();
    EXPECT_FALSE(received[0].object);
    EXPECT_EQ(received[0].userInfo, (DistributedNotificationCenter::UserInfo{{"reason", "manual"}}));
}

TEST(DistributedNotificationCenter, EndingAnObservationStopsDelivery) {
    if (!hasSessionBus()) {
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    }
    Inbox kept;
    auto keptObservation = DistributedNotificationCenter::observe("com.kelvane.test.end", kept.handler());
    Inbox ended;
    {
        auto endedObservation = DistributedNotificationCenter::observe("com.kelvane.test.end", ended.handler());
    }
    DistributedNotificationCenter::post("com.kelvane.test.end");
    ASSERT_TRUE(kept.waitForCount(1));
    EXPECT_TRUE(ended.received().empty());
}

TEST(DistributedNotificationCenter, WithoutASessionBusPostingIsSkippedAndObservingHearsNothing) {
    zentotest::TempDir dir;
    zentotest::ScopedEnvironment env({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
                                      {"XDG_RUNTIME_DIR", dir.path().string()}});
    const auto started = std::chrono::steady_clock::now();
    DistributedNotificationCenter::post("com.kelvane.test.nobus", "x", {{"k", "v"}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto observation = DistributedNotificationCenter::observe("com.kelvane.test.nobus", [](const Notification&) {});
    EXPECT_FALSE(observation.isListening());
}
