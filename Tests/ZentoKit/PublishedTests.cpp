/*
 * Checks the order and the lifetime of notifications from Published. Subscribers hear of an
 * assignment while the old value is still readable, and a value subscriber is also called once on
 * subscribing. Destroying a Subscription ends its calls, even in the middle of a notification
 * round.
 */
#include "ZentoKit/Utilities/Published.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using zentokit::ObjectWillChange;
using zentokit::Published;
using zentokit::Subscription;

TEST(Published, SubscribersAreToldBeforeEveryAssignmentEqualValuesIncluded) {
    ObjectWillChange willChange;
    Published<int> count(1, &willChange);
    std::vector<std::string> events;
    Subscription objectSubscription = willChange.subscribe([&] { events.push_back("will " + std::to_string(count.get())); });
    Subscription valueSubscription = count.subscribe([&](const int& value) {
        events.push_back("value " + std::to_string(value) + " old " + std::to_string(count.get()));
    });

    // The first assignment yields "will 1" and "value 2 old 1"; the second, though equal, yields
    // "will 2" and "value 2 old 2".
    count = 2;
    count = 2;
    EXPECT_EQ(events, (std::vector<std::string>{"value 1 old 1", "will 1", "value 2 old 1", "will 2",
                                                "value 2 old 2"}));
    EXPECT_EQ(count.get(), 2);
}

TEST(Published, CancelledSubscriptionsHearNothingMore) {
    Published<std::optional<std::string>> name;
    std::vector<std::optional<std::string>> seen;
    {
        Subscription subscription = name.subscribe([&](const auto& value) { seen.push_back(value); });
        name = std::string("a");
    }
    name = std::string("b");
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "a"}));

    // A subscriber may cancel another one while being told.
    std::optional<Subscription> second;
    int secondCalls = 0;
    Subscription first = name.subscribe([&](const auto&) { second.reset(); });
    second.emplace(name.subscribe([&](const auto&) { ++secondCalls; }));
    const int callsBefore = secondCalls;
    // The callback of `first` destroys `second` during this round, so the count must stay at the
    // one call made on subscribing.
    name = std::string("c");
    EXPECT_EQ(secondCalls, callsBefore);
}
