/*
 * Checks that language changes posted to the default notification center reach the UI states
 * through the Qt event loop and not inside the post itself. Each test builds its states first,
 * posts through postLanguageChange and then spins the loop with qWaitFor until languageRevision
 * has moved. Without that spin the counter would stay where it was.
 */
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>

#include "Platform/NotificationCenter.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoLanguageAwareUIState.hpp"

namespace zentokit {
namespace {

void postLanguageChange(ZentoLanguage language) {
    platform::NotificationCenter::defaultCenter().post(std::string(zentoLanguageDidChange), language);
}

TEST(ZentoLanguageAwareUIStateTests, EveryChangeAddsOneEvenForTheSameLanguage) {
    ZentoCreditsWalletPopoverUIState state;
    postLanguageChange(ZentoLanguage::tr);
    postLanguageChange(ZentoLanguage::de);
    EXPECT_EQ(state.languageRevision(), 0) << "applied from a later event-loop turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.languageRevision() == 2; }));

    postLanguageChange(ZentoLanguage::de);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.languageRevision() == 3; }));
    // The wait ends as soon as the count is 3, so one more pass over the loop brings a surplus
    // delivery to light.
    QCoreApplication::processEvents();
    EXPECT_EQ(state.languageRevision(), 3);
}

TEST(ZentoLanguageAwareUIStateTests, APostFromAnotherThreadIsAppliedOnTheGuiThread) {
    ZentoCreditsHeaderPillUIState state;
    bool onGui = false;
    QObject::connect(&state, &ZentoLanguageAwareUIState::languageRevisionChanged, [&] {
        onGui = QThread::currentThread() == QApplication::instance()->thread();
    });
    // join() returns after the post is done, so the worker has ended before the loop runs.
    std::thread([] { postLanguageChange(ZentoLanguage::fr); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.languageRevision() == 1; }));
    EXPECT_TRUE(onGui);
    EXPECT_FALSE(state.isPopoverPresented());
}

TEST(ZentoLanguageAwareUIStateTests, AStateGoneBeforeTheEventLoopRunsReceivesNothing) {
    auto state = std::make_unique<ZentoCreditsWalletPopoverUIState>();
    auto witness = std::make_unique<ZentoCreditsWalletPopoverUIState>();
    postLanguageChange(ZentoLanguage::tr);
    state.reset();
    // The witness gets the same post, so its count of 1 proves that the loop delivered it while
    // the other state was already gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return witness->languageRevision() == 1; }));
    // And after its destruction no later change reaches it either.
    postLanguageChange(ZentoLanguage::en);
    ASSERT_TRUE(QTest::qWaitFor([&] { return witness->languageRevision() == 2; }));
}

} // namespace
} // namespace zentokit
