/*
 * Follows one drag from press to release and answers each step with the events to carry out, in
 * order. A press only arms it; drag reports nothing until the threshold is passed, then asks for
 * the closed hand once and reports crossings of the grown frame; release undoes what is still in
 * force before it reports a drop.
 */
#include "ZentoKit/Design/ZentoTearOffDragTracker.hpp"

#include <cmath>

namespace zentokit {

namespace {

// Half-open, like the frame itself: the right and bottom edges lie outside.
bool holds(const QRectF& frame, QPointF point) {
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() &&
           point.y() < frame.bottom();
}

} // namespace

// The cursor flag is left alone, so if a press arrives while a closed hand is still in place, the
// next release still pops it.
void ZentoTearOffDragTracker::press(QPointF pointer) {
    isTracking_ = true;
    isOutsideHost_ = false;
    startScreenPoint_ = pointer;
}

std::vector<ZentoTearOffEvent> ZentoTearOffDragTracker::drag(QPointF pointer, QRectF hostFrame) {
    std::vector<ZentoTearOffEvent> events;
    if (!isTracking_) {
        return events;
    }
    const QPointF moved = pointer - startScreenPoint_;
    // The straight distance counts: a move of 3 across and 4 down is 5 and too short, while 6 and
    // 8 make 10 and start the drag.
    if (std::hypot(moved.x(), moved.y()) < dragThreshold) {
        return events;
    }
    if (!pushedCursor_) {
        pushedCursor_ = true;
        events.push_back({ZentoTearOffEvent::PushClosedHandCursor{}});
    }
    const QRectF grown = hostFrame.adjusted(-hostFrameTolerance, -hostFrameTolerance, hostFrameTolerance,
                                            hostFrameTolerance);
    // With a frame from 0 to 100 the grown one runs from -4 to 104, so x 103 is still inside and x
    // 104 is outside.
    const bool outside = !holds(grown, pointer);
    if (outside != isOutsideHost_) {
        isOutsideHost_ = outside;
        if (outside) {
            events.push_back({ZentoTearOffEvent::Haptic{ZentoTearOffHapticCue::alignment}});
        }
        events.push_back({ZentoTearOffEvent::StateChanged{outside}});
    }
    return events;
}

std::vector<ZentoTearOffEvent> ZentoTearOffDragTracker::release(QPointF pointer) {
    std::vector<ZentoTearOffEvent> events;
    if (!isTracking_) {
        return events;
    }
    // Kept aside because the flag is cleared before the drop is queued. The last drag call decides
    // whether this is a drop; the release point itself is not tested against the frame.
    const bool wasOutside = isOutsideHost_;
    isTracking_ = false;
    if (isOutsideHost_) {
        isOutsideHost_ = false;
        events.push_back({ZentoTearOffEvent::StateChanged{false}});
    }
    if (pushedCursor_) {
        pushedCursor_ = false;
        events.push_back({ZentoTearOffEvent::PopCursor{}});
    }
    if (wasOutside) {
        events.push_back({ZentoTearOffEvent::Haptic{ZentoTearOffHapticCue::levelChange}});
        events.push_back({ZentoTearOffEvent::Dropped{pointer}});
    }
    return events;
}

} // namespace zentokit
