#pragma once

namespace zentokit {

// A widget that also derives from this class says that it follows mouse drags
// itself: a press on it, or on anything inside it, never moves a
// ZentoDraggableFloatingPanel.
class ZentoCustomDragTrackingView {
public:
    virtual ~ZentoCustomDragTrackingView();

protected:
    ZentoCustomDragTrackingView() = default;
    ZentoCustomDragTrackingView(const ZentoCustomDragTrackingView&) = default;
    ZentoCustomDragTrackingView& operator=(const ZentoCustomDragTrackingView&) = default;
};

} // namespace zentokit
