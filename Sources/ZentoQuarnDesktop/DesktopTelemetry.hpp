#pragma once

#include "ZentoKit/System/ZentoDravoLiveStatus.hpp"
#include "ZentoKit/System/ZentoMerloLiveStatus.hpp"
#include "ZentoKit/System/ZentoSuiteTelemetryBus.hpp"
#include "ZentoKit/System/ZentoVirtualMemorySummary.hpp"

#include <QObject>
#include <QTimer>

#include <optional>

namespace zentoquarn {

// The suite's live status the desktop's views show: the virtual-memory
// summary and the latest ZentoMerlo and ZentoDravo statuses, read from
// `ZentoSuiteTelemetryBus::shared()` every 5 s while a view showing them is
// on screen, and at once when a suite application announces new telemetry.
// GUI thread only.
class DesktopTelemetry : public QObject {
    Q_OBJECT
public:
    static constexpr int refreshIntervalMilliseconds = 5000;

    explicit DesktopTelemetry(QObject* parent = nullptr);
    ~DesktopTelemetry() override;

    const zentokit::ZentoVirtualMemorySummary& summary() const { return summary_; }
    const std::optional<zentokit::ZentoMerloLiveStatus>& merlo() const { return merlo_; }
    const std::optional<zentokit::ZentoDravoLiveStatus>& dravo() const { return dravo_; }
    // ZentoMerlo's offload run while it reports one.
    std::optional<zentokit::ZentoMerloOffloadLiveProgress> runningOffload() const;

    // A view showing the telemetry appeared or went away; reads go on while
    // at least one is on screen.
    void viewShown();
    void viewHidden();

    void refresh();

signals:
    void changed();

private:
    QTimer timer_;
    int visibleViews_ = 0;
    zentokit::ZentoVirtualMemorySummary summary_;
    std::optional<zentokit::ZentoMerloLiveStatus> merlo_;
    std::optional<zentokit::ZentoDravoLiveStatus> dravo_;
    std::optional<zentokit::ZentoSuiteTelemetryBus::Observation> observation_;
};

} // namespace zentoquarn
