#include "Platform/MainExecutor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::MainExecutor;
using namespace std::chrono_literals;

TEST(MainExecutorTest, JobsPostedFromOtherThreadsRunInOrderOnTheDrivingThread)
{
    MainExecutor executor;
    std::vector<int> order;
    std::atomic<bool> onMainInJobs{true};
    std::atomic<bool> onMainInPoster{true};

    std::thread poster([&] {
        onMainInPoster = executor.isCurrentThread();
        for (int i = 0; i < 50; ++i) {
            executor.post([&, i] {
                onMainInJobs = onMainInJobs && executor.isCurrentThread();
                order.push_back(i);
            });
        }
    });
    ASSERT_TRUE(executor.runUntil([&] { return order.size() == 50; }, 10s));
    poster.join();

    EXPECT_TRUE(executor.isCurrentThread());
    EXPECT_FALSE(onMainInPoster);
    EXPECT_TRUE(onMainInJobs);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(MainExecutorTest, CoroutinesAndTimersCompleteOnTheMainThread)
{
    MainExecutor executor;
    bool finished = false;
    bool resumedOnMain = false;
    auto task = [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        co_await timer.async_wait(asio::use_awaitable);
        resumedOnMain = executor.isCurrentThread();
        finished = true;
    };
    asio::co_spawn(executor.executor(), task(), asio::detached);

    ASSERT_TRUE(executor.runUntil([&] { return finished; }, 10s));
    EXPECT_TRUE(resumedOnMain);

    bool posted = false;
    asio::post(executor.executor(), [&] { posted = true; });
    EXPECT_TRUE(executor.runUntil([&] { return posted; }, 10s));
}

TEST(MainExecutorTest, RunReturnsAfterStopAndKeepsLaterJobsQueued)
{
    MainExecutor executor;
    std::atomic<int> ran{0};
    executor.post([&] { ++ran; });
    executor.post([&] { executor.stop(); });
    executor.post([&] { ++ran; });

    std::thread mainThread([&] { executor.run(); });
    mainThread.join();
    EXPECT_EQ(ran, 1);

    // The job left behind runs on the next drive, from a new main thread.
    EXPECT_EQ(executor.poll(), 1u);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(executor.isCurrentThread());
}

TEST(MainExecutorTest, PollRunsOnlyWhatWasQueuedAndTheWakeUpHandlerHearsEveryPost)
{
    MainExecutor executor;
    std::atomic<int> wakeUps{0};
    executor.setWakeUpHandler([&] { ++wakeUps; });

    int ran = 0;
    executor.post([&] {
        ++ran;
        executor.post([&] { ++ran; });
    });
    EXPECT_EQ(wakeUps, 1);
    EXPECT_EQ(executor.poll(), 1u);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(wakeUps, 2);
    EXPECT_EQ(executor.poll(), 1u);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(executor.poll(), 0u);
}

TEST(MainExecutorTest, RunUntilGivesUpAtItsLimit)
{
    MainExecutor executor;
    EXPECT_FALSE(executor.runUntil([] { return false; }, 30ms));
}
