#pragma once

namespace zentokit {

// How a main window with a client-drawn title bar is laid out.
enum class ZentoUnifiedTitlebarMode {
    // The window's top area has the unified height (52): the content draws its
    // own header bar there, beside the window buttons.
    unifiedHeader,
    // The content (typically a sidebar) runs the full height and leaves room
    // below the window buttons.
    fullHeightSidebar,
};

// How much room the window buttons take, in points from the window's
// top-left corner (y down).
struct ZentoUnifiedTitlebarMetrics {
    static constexpr double standardHeight = 52; // offered to hosts
    static constexpr double fallbackLeadingClearance = 93;
    static constexpr double fullscreenLeadingMargin = 16;
    static constexpr double trafficLightGap = 14;
    static constexpr double sidebarTrafficLightVerticalGap = 14;
    static constexpr double fallbackCenterY = 26;
    static constexpr double fallbackBottomY = 23;

    // Room on a header bar's leading side: the buttons' trailing edge plus the gap.
    double leadingClearance = fallbackLeadingClearance;
    double trafficLightCenterY = fallbackCenterY;
    // Lowest bottom edge of the buttons; 0 in full screen.
    double trafficLightBottomY = 33;
    // Room above a full-height sidebar's content.
    double sidebarTopClearance = 37;
    bool isFullScreen = false;

    bool operator==(const ZentoUnifiedTitlebarMetrics&) const = default;

    // From raw measurements; a measurement of 0 or less falls back. In full
    // screen the buttons are not shown and only `fullscreenLeading` counts.
    static ZentoUnifiedTitlebarMetrics calculate(double trafficLightMaxX, double trafficLightCenterY,
                                                 double trafficLightBottomY, bool isFullScreen,
                                                 double fullscreenLeading = fullscreenLeadingMargin,
                                                 double gap = trafficLightGap,
                                                 double sidebarVerticalGap = sidebarTrafficLightVerticalGap);
};

} // namespace zentokit
