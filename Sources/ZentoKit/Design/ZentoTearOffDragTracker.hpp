#pragma once

#include <variant>
#include <vector>

#include <QPointF>
#include <QRectF>

namespace zentokit {

// What a tear-off drag asks of its surroundings, in the order it happens.
enum class ZentoTearOffHapticCue {
    alignment,   // the pointer left the host window
    levelChange, // the torn-off thing was dropped
};

struct ZentoTearOffEvent {
    struct PushClosedHandCursor {
        bool operator==(const PushClosedHandCursor&) const = default;
    };
    struct PopCursor {
        bool operator==(const PopCursor&) const = default;
    };
    struct Haptic {
        ZentoTearOffHapticCue cue;
        bool operator==(const Haptic&) const = default;
    };
    struct StateChanged {
        bool isOutside;
        bool operator==(const StateChanged&) const = default;
    };
    struct Dropped {
        QPointF location;
        bool operator==(const Dropped&) const = default;
    };

    std::variant<PushClosedHandCursor, PopCursor, Haptic, StateChanged, Dropped> what;
    bool operator==(const ZentoTearOffEvent&) const = default;
};

// The tear-off drag itself, free of any widget: pointer positions in global
// coordinates go in, the cursor changes, haptic cues and reports a region
// must carry out come out.
//
// Once the pointer is 8 points or more from the press, it counts as outside
// when it leaves the host window's frame grown by 4 points on every side;
// each change of that state is reported (leaving with a haptic tick). A
// release while the last report was "outside" reports "inside" again and
// then the drop point.
class ZentoTearOffDragTracker {
public:
    static constexpr double dragThreshold = 8;
    static constexpr double hostFrameTolerance = 4;

    void press(QPointF pointer);
    std::vector<ZentoTearOffEvent> drag(QPointF pointer, QRectF hostFrame);
    std::vector<ZentoTearOffEvent> release(QPointF pointer);

    bool isTracking() const { return isTracking_; }
    bool isOutsideHost() const { return isOutsideHost_; }

private:
    bool isTracking_ = false;
    bool isOutsideHost_ = false;
    bool pushedCursor_ = false;
    QPointF startScreenPoint_;
};

} // namespace zentokit
