/*
 * Hands work over from worker threads and coroutines and checks that it ends up on the Qt GUI
 * thread with its data intact. The tests share one pattern: start the work, check where it matters
 * that nothing ran synchronously, then turn the event loop with QTest::qWaitFor until the result
 * shows. The test body itself occupies the GUI thread, so queued work can run only inside those
 * waits or an explicit processEvents call. A QApplication must exist before any of this starts.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "Platform/MainExecutor.hpp"
#include "Platform/NotificationCenter.hpp"
#include "ZentoKit/UI/ZentoLanguageSignal.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"
#include "ZentoKit/UI/ZentoUiTask.hpp"

namespace zentokit {
namespace {

// The application object belongs to the thread that created it, so its thread affinity names the
// GUI thread.
bool onGuiThread() { return QThread::currentThread() == QApplication::instance()->thread(); }

TEST(ZentoQtMainThreadTests, ExecutorJobsPostedFromAnyThreadRunOnTheGuiThread) {
    std::atomic<int> ran{0};
    std::atomic<bool> allOnGui{true};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            platform::MainExecutor::shared().post([&] {
                // Combined with its old value, so a later job on the right thread cannot hide an
                // earlier one on the wrong thread.
                allOnGui = allOnGui && onGuiThread() && platform::MainExecutor::shared().isCurrentThread();
                ++ran;
            });
        }
    });
    // After the join all 50 posts have returned, while this thread has not yet turned its event
    // loop. A count above 0 here would mean a job ran inside post.
    poster.join();
    EXPECT_EQ(ran, 0) << "never inside the post";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 50; }));
    EXPECT_TRUE(allOnGui);
}

TEST(ZentoQtMainThreadTests, PostRunsCallablesOnTheGuiThread) {
    std::atomic<bool> done{false};
    // A plain bool is enough: it is written before the atomic done is set and read after done was
    // seen true, which orders the two accesses.
    bool onGui = false;
    std::thread([&] {
        EXPECT_FALSE(ZentoQtMainThread::isGuiThread());
        ZentoQtMainThread::post([&] {
            onGui = ZentoQtMainThread::isGuiThread();
            done = true;
        });
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }));
    EXPECT_TRUE(onGui);
}

TEST(ZentoLanguageSignalTests, ReemitsTheLanguageChangeOnTheGuiThread) {
    // Held by pointer so that the test can destroy the sender while a change is still queued.
    auto signal = std::make_unique<ZentoLanguageSignal>();
    std::optional<ZentoLanguage> received;
    bool onGui = false;
    QObject::connect(signal.get(), &ZentoLanguageSignal::languageChanged, [&](ZentoLanguage language) {
        received = language;
        onGui = onGuiThread();
    });
    std::thread([] {
        platform::NotificationCenter::defaultCenter().post(std::string(zentoLanguageDidChange), ZentoLanguage::de);
    }).join();
    EXPECT_FALSE(received) << "queued, never emitted on the posting thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }));
    EXPECT_EQ(*received, ZentoLanguage::de);
    EXPECT_TRUE(onGui);

    // A change posted just before the signal object goes away reaches nobody.
    platform::NotificationCenter::defaultCenter().post(std::string(zentoLanguageDidChange), ZentoLanguage::fr);
    // This receiver lambda is still alive when the events are processed, so a late delivery would
    // replace de with fr and fail the last check.
    signal.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(*received, ZentoLanguage::de);
}

struct ViewState {
    std::optional<int> count;
    std::string error;
    bool deliveredOnGui = false;
};

asio::awaitable<int> countItems() { co_return 42; }

asio::awaitable<int> failToCount() {
    throw std::runtime_error("The catalog is unreachable.");
    // The unreachable co_return makes this function a coroutine. Without it the exception would
    // leave the call itself, before start had an awaitable to collect it from.
    co_return 0;
}

TEST(ZentoUiTaskTests, DeliversValuesAndErrorsIntoSharedStateOnTheGuiThread) {
    auto state = std::make_shared<ViewState>();
    const auto deliver = [](ViewState& s, ZentoUiOutcome<int> outcome) {
        s.deliveredOnGui = onGuiThread();
        if (outcome.error) {
            try {
                // An exception_ptr gives no direct access to its exception; rethrowing it is how
                // the message is read.
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& error) {
                s.error = error.what();
            }
        } else {
            s.count = outcome.value;
        }
    };
    ZentoUiTask::start(state, countItems(), deliver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->count.has_value(); }));
    EXPECT_EQ(*state->count, 42);
    EXPECT_TRUE(state->deliveredOnGui);

    // The state is reused and count still holds 42, so this wait has to go by the error text.
    ZentoUiTask::start(state, failToCount(), deliver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->error.empty(); }));
    EXPECT_EQ(state->error, "The catalog is unreachable.");
}

TEST(ZentoUiTaskTests, AnUnkeptTaskFinishesIntoItsStateAfterTheViewHasGone) {
    std::weak_ptr<ViewState> watched;
    {
        auto state = std::make_shared<ViewState>();
        watched = state;
        ZentoUiTask::start(state, countItems(), [](ViewState& s, ZentoUiOutcome<int> outcome) { s.count = outcome.value; });
        // The view (the last owner besides the task) goes away here.
    }
    EXPECT_FALSE(watched.expired()) << "the task keeps its state alive";
    // Expiry shows both that the task finished and that it then let go of the state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.expired(); }));
}

TEST(ZentoUiTaskTests, CompletionCallbacksFromOtherThreadsArriveOnTheGuiThread) {
    auto state = std::make_shared<ViewState>();
    auto completion = ZentoUiTask::callback<int, std::string>(state, [](ViewState& s, int count, std::string error) {
        s.count = count;
        s.error = std::move(error);
        s.deliveredOnGui = onGuiThread();
    });
    // The thread has ended before the handler runs, so the completion has to carry the number and
    // the string across by itself.
    std::thread([completion] { completion(7, "partial"); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->count.has_value(); }));
    EXPECT_EQ(*state->count, 7);
    EXPECT_EQ(state->error, "partial");
    EXPECT_TRUE(state->deliveredOnGui);
}

} // namespace
} // namespace zentokit
