#pragma once

#include <functional>

#include <QPointF>
#include <QWidget>

#include "ZentoKit/Design/ZentoScreenMouseLocation.hpp"
#include "ZentoKit/Design/ZentoTearOffDragTracker.hpp"

namespace zentokit {

// A drag handle for tearing something off the host window: it shows an open
// hand, and while its button is held it reports each time the dragged
// pointer leaves or re-enters the host window, and the global point of a
// release outside it. What a drop does is the host's decision. It draws
// nothing and takes whatever room its layout gives it.
class ZentoTearOffDragRegion : public QWidget {
    Q_OBJECT

public:
    using StateChanged = std::function<void(bool isOutside)>;
    using Dropped = std::function<void(QPointF location)>;
    using HapticPerformer = std::function<void(ZentoTearOffHapticCue)>;

    ZentoTearOffDragRegion(StateChanged onTearOffStateChanged, Dropped onTearOffDropped, QWidget* parent = nullptr);
    ~ZentoTearOffDragRegion() override;

    // Replaces both callbacks; a drag in progress reports to the new ones
    // from then on.
    void setCallbacks(StateChanged onTearOffStateChanged, Dropped onTearOffDropped);

    // Where the pointer is; the real pointer unless replaced.
    ZentoScreenMouseLocationProvider screenMouseLocationProvider = zentoCurrentScreenMouseLocation;
    // Plays a haptic cue. Desktops have no haptics, so by default it does
    // nothing; it is called in its place among the reports all the same.
    HapticPerformer hapticPerformer = [](ZentoTearOffHapticCue) {};

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void carryOut(const std::vector<ZentoTearOffEvent>& events);

    StateChanged onTearOffStateChanged_;
    Dropped onTearOffDropped_;
    ZentoTearOffDragTracker tracker_;
    bool pushedCursor_ = false;
};

} // namespace zentokit
