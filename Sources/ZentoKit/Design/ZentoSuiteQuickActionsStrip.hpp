#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/System/ZentoDravoLiveStatus.hpp"
#include "ZentoKit/System/ZentoSuiteApp.hpp"
#include "ZentoKit/System/ZentoSuiteCommandKind.hpp"
#include "ZentoKit/System/ZentoVirtualMemorySummary.hpp"
#include "ZentoKit/UI/ZentoSuiteBusAccess.hpp"

class QScrollArea;

namespace zentokit {

// One-click actions for the three sibling tools ZentoMerlo, ZentoDravo and
// ZentoThivo: a chip group for each sibling that is present on the machine
// and is not the host itself. A chip either runs a headless command through
// the command bus or asks the sibling's interface to open a view or toggle an
// overlay; every outcome reaches the host as one text through `onFeedback`.
// The strip keeps no state besides its inputs and polls nothing: the host
// builds a new strip (or calls `refresh`) when the statuses change.
class ZentoSuiteQuickActionsStrip : public QWidget {
    Q_OBJECT

public:
    using FeedbackHandler = std::function<void(const std::string&)>;

    enum class Path { headless, interface };

    struct Chip {
        ZentoSuiteCommandKind kind;
        ZentoSuiteApp target;
        Path path;
        std::string title;
        std::string symbol;
        ZentoColor tint;
        bool emphasized = false;
        std::string helpText;
        std::string successText;
        // For the interface path only; a headless failure is worded from the
        // bus's summary or the target's name.
        std::string failureText;
    };

    // The chips shown for these inputs, in display order; probes the siblings'
    // availability through `bus` afresh.
    static std::vector<Chip> chips(ZentoSuiteApp currentApp, const std::optional<ZentoVirtualMemorySummary>& vmSummary,
                                   const std::optional<ZentoDravoLiveStatus>& dravoStatus, ZentoLanguage language,
                                   bool compact, ZentoSuiteBusAccess& bus);

    ZentoSuiteQuickActionsStrip(ZentoSuiteApp currentApp, std::optional<ZentoVirtualMemorySummary> vmSummary,
                                std::optional<ZentoDravoLiveStatus> dravoStatus, ZentoLanguage language, bool compact,
                                FeedbackHandler onFeedback = {},
                                std::shared_ptr<ZentoSuiteBusAccess> bus = ZentoSuiteBusAccess::live(),
                                QWidget* parent = nullptr);

    // Probes the siblings again and rebuilds the chips.
    void refresh();

    const std::vector<Chip>& shownChips() const { return chips_; }
    bool isEmpty() const { return chips_.empty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildRow();
    void trigger(const Chip& chip);

    ZentoSuiteApp currentApp_;
    std::optional<ZentoVirtualMemorySummary> vmSummary_;
    std::optional<ZentoDravoLiveStatus> dravoStatus_;
    ZentoLanguage language_;
    bool compact_;
    FeedbackHandler onFeedback_;
    std::shared_ptr<ZentoSuiteBusAccess> bus_;
    std::vector<Chip> chips_;
    QScrollArea* scrollArea_;
    bool hiddenWhileEmpty_ = false;
};

} // namespace zentokit
