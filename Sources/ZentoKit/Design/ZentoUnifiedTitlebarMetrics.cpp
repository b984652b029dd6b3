/*
 * Turns raw button measurements into the clearances that bars and sidebars lay out with, falling
 * back separately for each missing value.
 */
#include "ZentoKit/Design/ZentoUnifiedTitlebarMetrics.hpp"

#include <cmath>

namespace zentokit {

ZentoUnifiedTitlebarMetrics ZentoUnifiedTitlebarMetrics::calculate(double trafficLightMaxX, double trafficLightCenterY,
                                                                   double trafficLightBottomY, bool isFullScreen,
                                                                   double fullscreenLeading, double gap,
                                                                   double sidebarVerticalGap) {
    if (isFullScreen) {
        return {fullscreenLeading, fallbackCenterY, 0, fullscreenLeading, true};
    }
    ZentoUnifiedTitlebarMetrics metrics;
    // The gap is added to a measured edge only, as the fallback is used as it stands: an edge of
    // 78.5 with gap 14 gives 92.5, rounded up to 93.
    metrics.leadingClearance =
        trafficLightMaxX > 0 ? std::ceil(trafficLightMaxX + gap) : fallbackLeadingClearance;
    metrics.trafficLightCenterY = trafficLightCenterY > 0 ? trafficLightCenterY : fallbackCenterY;
    metrics.trafficLightBottomY = trafficLightBottomY > 0 ? trafficLightBottomY : fallbackBottomY;
    // A bottom edge of 33.5 with gap 14 gives 48.
    metrics.sidebarTopClearance = std::ceil(metrics.trafficLightBottomY + sidebarVerticalGap);
    metrics.isFullScreen = false;
    return metrics;
}

} // namespace zentokit
