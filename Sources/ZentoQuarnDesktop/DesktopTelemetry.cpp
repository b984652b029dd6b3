/*
 * Keeps the latest readings from the suite's shared bus and reads them again on a timer while at
 * least one view is counted as shown. An update announced on the bus is posted through a relay and
 * read only if a view is counted then. Views must pair viewShown with viewHidden, or the timer
 * runs on or stops early.
 */
#include "ZentoQuarnDesktop/DesktopTelemetry.hpp"

#include "ZentoKit/UI/ZentoGuiRelay.hpp"

#include <chrono>
#include <memory>

namespace zentoquarn {

using zentokit::ZentoSuiteTelemetryBus;

DesktopTelemetry::DesktopTelemetry(QObject* parent) : QObject(parent) {
    timer_.setInterval(refreshIntervalMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &DesktopTelemetry::refresh);
    auto relay = zentokit::ZentoGuiRelay::make(this);
    connect(this, &QObject::destroyed, [relay] { relay->detach(); });
    observation_.emplace(ZentoSuiteTelemetryBus::observeTelemetryUpdates([relay, this] {
        relay->post([this] {
            if (visibleViews_ > 0) refresh();
        });
    }));
    refresh();
}

DesktopTelemetry::~DesktopTelemetry() { observation_.reset(); }

std::optional<zentokit::ZentoMerloOffloadLiveProgress> DesktopTelemetry::runningOffload() const {
    if (!merlo_ || !merlo_->offloadProgress || !merlo_->offloadProgress->isRunning) return std::nullopt;
    return merlo_->offloadProgress;
}

void DesktopTelemetry::viewShown() {
    // Only the step from 0 to 1 reads at once, sparing the first view a wait of up to 5 s.
    if (visibleViews_++ == 0) {
        refresh();
        timer_.start();
    }
}

void DesktopTelemetry::viewHidden() {
    // An extra call leaves the count at 0.
    if (visibleViews_ > 0 && --visibleViews_ == 0) timer_.stop();
}

void DesktopTelemetry::refresh() {
    const auto now = std::chrono::system_clock::now();
    const ZentoSuiteTelemetryBus& bus = ZentoSuiteTelemetryBus::shared();
    summary_ = bus.readVirtualMemorySummary(now);
    merlo_ = bus.readMerloStatus(now, ZentoSuiteTelemetryBus::merloSummaryMaxAgeSeconds);
    dravo_ = bus.readDravoStatus(now, ZentoSuiteTelemetryBus::merloSummaryMaxAgeSeconds);
    emit changed();
}

} // namespace zentoquarn
