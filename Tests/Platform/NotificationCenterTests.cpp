#include "Platform/NotificationCenter.hpp"

#include <gtest/gtest.h>
#include <vector>

TEST(NotificationCenter, DeliversToObserversOfTheNameUntilTheObservationEnds) {
    platform::NotificationCenter center;
    std::vector<int> seen;
    auto first = center.addObserver("a", [&](const platform::Notification& n) {
        seen.push_back(std::any_cast<int>(n.object));
    });
    auto other = center.addObserver("b", [&](const platform::Notification&) { seen.push_back(-1); });

    center.post("a", 1);
    first.reset();
    center.post("a", 2);
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(NotificationCenter, ABlockMayPostAndEndItsOwnObservation) {
    platform::NotificationCenter center;
    int calls = 0;
    platform::NotificationCenter::Observation self;
    self = center.addObserver("ping", [&](const platform::Notification&) {
        ++calls;
        self.reset();
        center.post("ping"); // no longer observed: no recursion, no deadlock
    });
    center.post("ping");
    center.post("ping");
    EXPECT_EQ(calls, 1);
}
