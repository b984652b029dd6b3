/*
 * Feeds pointer positions to the tear-off drag tracker and checks which events come out, then
 * drives the real widget with mouse events. A drag runs press, drag, release: it starts to count
 * once the pointer is 8 points from the press, and it is outside once it leaves the host frame
 * grown by 4 points. The tracker only returns events; the region widget turns them into cursor
 * changes, haptics and callbacks, in the order given. A release ends the tracking until the next
 * press.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QGuiApplication>
#include <QTest>

#include "ZentoKit/Design/ZentoTearOffDragRegion.hpp"
#include "ZentoKit/Design/ZentoTearOffDragTracker.hpp"

namespace zentokit {
namespace {

// Grown by 4 points on each side, this frame spans -4 to 804 across and -4 to 604 down; the
// positions in the tests are chosen around those edges.
const QRectF kHost(0, 0, 800, 600);
const QPointF kPress(100, 100);

// The tracker's events as short words, to read a whole drag at a glance.
std::vector<std::string> words(const std::vector<ZentoTearOffEvent>& events) {
    // The order of the events is kept, because the tests check the sequence and not just the set.
    // Drop positions are cut to whole numbers to keep the words short.
    std::vector<std::string> out;
    for (const ZentoTearOffEvent& event : events) {
        if (std::holds_alternative<ZentoTearOffEvent::PushClosedHandCursor>(event.what)) {
            out.push_back("push");
        } else if (std::holds_alternative<ZentoTearOffEvent::PopCursor>(event.what)) {
            out.push_back("pop");
        } else if (const auto* haptic = std::get_if<ZentoTearOffEvent::Haptic>(&event.what)) {
            out.push_back(haptic->cue == ZentoTearOffHapticCue::alignment ? "tick" : "drop-cue");
        } else if (const auto* changed = std::get_if<ZentoTearOffEvent::StateChanged>(&event.what)) {
            out.push_back(changed->isOutside ? "outside" : "inside");
        } else if (const auto* dropped = std::get_if<ZentoTearOffEvent::Dropped>(&event.what)) {
            out.push_back("dropped " + std::to_string(static_cast<int>(dropped->location.x())) + "," +
                          std::to_string(static_cast<int>(dropped->location.y())));
        }
    }
    return out;
}

using Words = std::vector<std::string>;

TEST(ZentoTearOffDragTrackerTests, APressWithoutMovingEightPointsDoesNothing) {
    ZentoTearOffDragTracker tracker;
    tracker.press(kPress);
    EXPECT_EQ(words(tracker.drag({104, 104}, kHost)), Words{}); // 5.7 points
    EXPECT_EQ(words(tracker.release({104, 104})), Words{});
    EXPECT_FALSE(tracker.isTracking());
}

TEST(ZentoTearOffDragTrackerTests, ReportsEachCrossingOfTheGrownHostFrameAndTheDrop) {
    ZentoTearOffDragTracker tracker;
    tracker.press(kPress);
    // The first drag past 8 points pushes the closed hand, even though 802 still lies inside the
    // grown edge at 804 and the state does not change.
    EXPECT_EQ(words(tracker.drag({802, 300}, kHost)), (Words{"push"})); // within 4 of the edge: inside
    EXPECT_EQ(words(tracker.drag({805, 300}, kHost)), (Words{"tick", "outside"}));
    EXPECT_EQ(words(tracker.drag({400, 300}, kHost)), (Words{"inside"})); // no tick coming back
    EXPECT_EQ(words(tracker.drag({900, 300}, kHost)), (Words{"tick", "outside"}));
    // A release outside first puts the state back to inside and restores the cursor, and only then
    // gives the cue and the drop. Whoever handles the drop therefore finds the drag already wound
    // up.
    EXPECT_EQ(words(tracker.release({900, 300})), (Words{"inside", "pop", "drop-cue", "dropped 900,300"}));
}

TEST(ZentoTearOffDragTrackerTests, TheGrownFrameIsHalfOpenOnEverySide) {
    struct Case {
        QPointF pointer;
        bool outside;
    };
    // The left and top edges belong to the frame and the right and bottom edges do not: -4 is
    // inside while 804 and 604 are outside.
    for (const Case& c : {Case{{-4, 300}, false}, Case{{-4.5, 300}, true}, Case{{803.9, 300}, false},
                          Case{{804, 300}, true}, Case{{400, -4}, false}, Case{{400, 604}, true}}) {
        ZentoTearOffDragTracker tracker;
        // Pressed in the middle, so that every pointer in the table is well over 8 points away and
        // the start distance cannot affect the outcome.
        tracker.press({400, 300});
        tracker.drag(c.pointer, kHost);
        EXPECT_EQ(tracker.isOutsideHost(), c.outside) << c.pointer.x() << "," << c.pointer.y();
    }
}

TEST(ZentoTearOffDragTrackerTests, BackNearThePressThePendingOutsideStateStays) {
    ZentoTearOffDragTracker tracker;
    tracker.press(kPress);
    EXPECT_EQ(words(tracker.drag({900, 300}, kHost)), (Words{"push", "tick", "outside"}));
    // The pointer is 3 points from the press, so the drag is ignored as a whole and the earlier
    // outside state is left standing.
    EXPECT_EQ(words(tracker.drag({103, 100}, kHost)), Words{}); // inside, but within 8 of the press
    EXPECT_TRUE(tracker.isOutsideHost());
    // The release reports the drop where it happens, without testing it again.
    EXPECT_EQ(words(tracker.release({103, 100})), (Words{"inside", "pop", "drop-cue", "dropped 103,100"}));
}

TEST(ZentoTearOffDragTrackerTests, AReleaseInsideReportsNoDropAndANewPressStartsAfresh) {
    ZentoTearOffDragTracker tracker;
    tracker.press(kPress);
    tracker.drag({900, 300}, kHost);
    tracker.drag({400, 300}, kHost);
    // The cursor was pushed at the first drag and has to be popped even without a drop.
    EXPECT_EQ(words(tracker.release({400, 300})), (Words{"pop"}));
    EXPECT_EQ(words(tracker.drag({900, 300}, kHost)), Words{}); // not tracking any more
    tracker.press(kPress);
    EXPECT_EQ(words(tracker.drag({900, 300}, kHost)), (Words{"push", "tick", "outside"}));
}

TEST(ZentoTearOffDragRegionTests, CarriesOutTheDragInOrderAndFollowsReplacedCallbacks) {
    std::vector<std::string> log;
    QPointF pointer = kPress;
    QWidget window;
    window.setGeometry(0, 0, 800, 600);
    auto* region = new ZentoTearOffDragRegion([&](bool outside) { log.push_back(outside ? "old:out" : "old:in"); },
                                              [&](QPointF) { log.push_back("old:drop"); }, &window);
    region->setGeometry(50, 50, 100, 100);
    // The region takes positions from this provider, so the test moves the pointer by changing the
    // variable. It must be changed before the mouse event is sent; the event's own coordinates do
    // not supply the 900.
    region->screenMouseLocationProvider = [&] { return pointer; };
    region->hapticPerformer = [&](ZentoTearOffHapticCue cue) {
        log.push_back(cue == ZentoTearOffHapticCue::alignment ? "tick" : "drop-cue");
    };
    window.show();
    EXPECT_EQ(region->cursor().shape(), Qt::OpenHandCursor);

    QTest::mousePress(region, Qt::LeftButton, {}, QPoint(50, 50));
    pointer = {900, 300};
    QTest::mouseMove(region, QPoint(60, 60));
    // The override cursor applies to the whole application and is null while none is set, so this
    // shows that the push took place.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);

    // Replaced in the middle of a drag: what happened before stays with the old callbacks, and the
    // release must reach the new ones.
    region->setCallbacks([&](bool outside) { log.push_back(outside ? "new:out" : "new:in"); },
                         [&](QPointF at) { log.push_back("new:drop " + std::to_string(static_cast<int>(at.x()))); });
    QTest::mouseRelease(region, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(log, (Words{"tick", "old:out", "new:in", "drop-cue", "new:drop 900"}));
    // A cursor left on the stack would keep the closed hand over the whole application after the
    // drag.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace zentokit
