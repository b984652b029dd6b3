/*
 * Feeds left-button mouse events to a drag tracker and carries out the list of events it returns:
 * cursor changes, haptic cues and the two callbacks. Positions come from the replaceable location
 * provider, not from the mouse event, and are compared with the window frame in global
 * coordinates. The tracker decides what happens and when; the region adds only the callbacks and a
 * note of whether it has an override cursor in place.
 */
#include "ZentoKit/Design/ZentoTearOffDragRegion.hpp"

#include <QGuiApplication>
#include <QMouseEvent>

namespace zentokit {

namespace {

// Joins several lambdas into one visitor, and overload resolution picks the one for the type the
// variant holds. An event type added to the variant without a lambda in carryOut then fails to
// compile.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

ZentoTearOffDragRegion::ZentoTearOffDragRegion(StateChanged onTearOffStateChanged, Dropped onTearOffDropped,
                                               QWidget* parent)
    : QWidget(parent), onTearOffStateChanged_(std::move(onTearOffStateChanged)),
      onTearOffDropped_(std::move(onTearOffDropped)) {
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Override cursors apply to the whole application, so a region destroyed in mid-drag must take its
// own off, or the closed hand would stay on over the other windows.
ZentoTearOffDragRegion::~ZentoTearOffDragRegion() {
    if (pushedCursor_) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void ZentoTearOffDragRegion::setCallbacks(StateChanged onTearOffStateChanged, Dropped onTearOffDropped) {
    onTearOffStateChanged_ = std::move(onTearOffStateChanged);
    onTearOffDropped_ = std::move(onTearOffDropped);
}

void ZentoTearOffDragRegion::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    tracker_.press(screenMouseLocationProvider());
    event->accept(); // the press is the region's alone: it never moves the window
}

void ZentoTearOffDragRegion::mouseMoveEvent(QMouseEvent* event) {
    if (tracker_.isTracking() && window() != nullptr) {
        // The frame is read anew on each move, so a window that moves or is resized during the
        // drag is compared where it is now.
        carryOut(tracker_.drag(screenMouseLocationProvider(), QRectF(window()->frameGeometry())));
    }
    event->accept();
}

void ZentoTearOffDragRegion::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of another button leaves the tracker untouched, so a left-button drag goes on.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Without a press before it the tracker returns an empty list, and nothing is carried out.
    carryOut(tracker_.release(screenMouseLocationProvider()));
    event->accept();
}

// Runs the events strictly in list order. After a drop outside the window the host hears that the
// state is inside again, then the cursor is restored, then the haptic cue plays, and the drop
// point comes last.
void ZentoTearOffDragRegion::carryOut(const std::vector<ZentoTearOffEvent>& events) {
    for (const ZentoTearOffEvent& event : events) {
        std::visit(Overloaded{
                       [this](ZentoTearOffEvent::PushClosedHandCursor) {
                           QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
                           pushedCursor_ = true;
                       },
                       [this](ZentoTearOffEvent::PopCursor) {
                           // restoreOverrideCursor takes off whatever is on top of the
                           // application's stack, so it may only run to match a push made here.
                           if (pushedCursor_) {
                               QGuiApplication::restoreOverrideCursor();
                               pushedCursor_ = false;
                           }
                       },
                       [this](ZentoTearOffEvent::Haptic haptic) {
                           if (hapticPerformer) {
                               hapticPerformer(haptic.cue);
                           }
                       },
                       [this](ZentoTearOffEvent::StateChanged changed) {
                           // Callbacks may be empty, and calling an empty std::function throws.
                           if (onTearOffStateChanged_) {
                               onTearOffStateChanged_(changed.isOutside);
                           }
                       },
                       [this](const ZentoTearOffEvent::Dropped& dropped) {
                           if (onTearOffDropped_) {
                               onTearOffDropped_(dropped.location);
                           }
                       },
                   },
                   event.what);
    }
}

} // namespace zentokit
