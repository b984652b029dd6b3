#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/System/ZentoSuiteApp.hpp"
#include "ZentoKit/System/ZentoVirtualMemorySummary.hpp"
#include "ZentoKit/UI/ZentoSuiteBusAccess.hpp"

class QAbstractButton;

namespace zentokit {

// Where memory beyond physical RAM comes from: swap, ZentoMerlo's disk pools,
// virtual (sparse) disks and RAM disks, plus the apps ZentoMerlo froze. A
// glass card with a header (title, status badges and up to three ZentoMerlo
// actions), two gauge bars and four stat pills, all drawn from the summary
// the host passes in. The Smart Offload and Thaw results reach the host as
// one text through `onFeedback`. The host builds a new card for a new summary.
class ZentoVirtualMemoryGaugeCard : public ZentoGlassCard {
    Q_OBJECT

public:
    using FeedbackHandler = std::function<void(const std::string&)>;

    struct GaugeBar {
        std::string title;
        std::string value;
        double fraction = 0;
        ZentoColor tint;
    };

    struct StatPill {
        std::string label;
        std::string value;
        std::optional<std::string> detail;
        ZentoColor tint;
    };

    // What the card shows for a summary, free of any toolkit.
    struct Presentation {
        bool vmActive = false;
        ZentoColor statusColor;
        std::string title;
        std::string statusBadge;
        std::optional<std::string> liveBadge;       // as built, before the host's tables
        std::optional<std::string> effectiveBadge;
        std::array<GaugeBar, 2> bars;              // Physical RAM, Virtual RAM Area
        std::array<StatPill, 4> pills;             // Swap, Pools, APFS disk, RAM disk
        bool showsActions = false;                 // ZentoMerlo is available
        std::string smartOffloadTitle;
        std::optional<std::string> thawTitle;
        std::optional<std::string> diskLabTitle;
    };

    // Probes ZentoMerlo's availability through `bus`.
    static Presentation present(const ZentoVirtualMemorySummary& summary, ZentoLanguage language,
                                ZentoColor accentColor, ZentoSuiteBusAccess& bus);
    // A percentage rounded half away from zero, as digits.
    static std::string wholePercent(double percent);

    ZentoVirtualMemoryGaugeCard(ZentoVirtualMemorySummary summary, ZentoLanguage language, ZentoColor accentColor,
                                ZentoSuiteApp sourceApp, FeedbackHandler onFeedback = {},
                                std::shared_ptr<ZentoSuiteBusAccess> bus = ZentoSuiteBusAccess::live(),
                                QWidget* parent = nullptr);

    const Presentation& presentation() const { return presentation_; }
    // The action row (none without ZentoMerlo) and the header holding it.
    QWidget* actionRow() const { return actionRow_; }
    QWidget& header() const { return *header_; }
    // True when the header stacks the action row under the badges.
    bool isHeaderStacked() const;
    QAbstractButton* smartOffloadButton() const { return smartOffload_; }
    QAbstractButton* thawButton() const { return thaw_; }
    QAbstractButton* diskLabButton() const { return diskLab_; }

private:
    void runHeadless(ZentoSuiteCommandKind kind, std::string successText);

    ZentoVirtualMemorySummary summary_;
    ZentoLanguage language_;
    ZentoColor accentColor_;
    ZentoSuiteApp sourceApp_;
    FeedbackHandler onFeedback_;
    std::shared_ptr<ZentoSuiteBusAccess> bus_;
    Presentation presentation_;
    QWidget* header_ = nullptr;
    QWidget* actionRow_ = nullptr;
    QAbstractButton* smartOffload_ = nullptr;
    QAbstractButton* thaw_ = nullptr;
    QAbstractButton* diskLab_ = nullptr;
};

} // namespace zentokit
