#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/System/ZentoMerloLiveStatus.hpp"

class QAbstractButton;

namespace zentokit {

namespace suiteviews {
class CapsuleGauge;
}

// The banner a suite application shows while ZentoMerlo runs its four-step
// memory offload, and after it has finished: status symbol, step badge, phase
// title, bytes against the target, percentage, progress bar, detail line and
// four step pills (full form only). The host passes the latest progress
// record and builds a new banner for each; the banner holds no state and
// reads nothing. Its callbacks are its only effects.
class ZentoOffloadProgressBanner : public QWidget {
    Q_OBJECT

public:
    enum class Button { none, cancel, close };

    struct StepPill {
        int index = 0;
        std::string title;
        bool done = false;
        bool current = false;
        ZentoColor tint;
        double backgroundOpacity = 0;
        std::string symbol;
        bool semibold = false;
    };

    // What the banner shows for a record, free of any toolkit.
    struct Presentation {
        ZentoColor accent;
        bool showsSpinner = false;  // else the completed seal
        std::string badge;
        std::string title;
        std::string detail;  // empty: no detail line
        std::optional<std::string> byteCounts;
        std::string percentage;
        double fraction = 0;  // as the record has it; the bar clamps it
        Button button = Button::none;
        std::array<StepPill, 4> pills;
    };

    static constexpr int stepCount = 4;

    static Presentation present(const ZentoMerloOffloadLiveProgress& progress, ZentoLanguage language,
                                bool hasCancel, bool hasDismiss);
    // The fraction as a whole percentage, rounded half away from zero, with
    // "%": not a number gives "0%", values past the 64-bit range saturate.
    // Not yet looked up in the host's tables.
    static std::string percentageText(double fraction);

    ZentoOffloadProgressBanner(ZentoMerloOffloadLiveProgress progress, ZentoLanguage language, bool compact,
                               std::function<void()> onCancel = {}, std::function<void()> onDismiss = {},
                               QWidget* parent = nullptr);

    const ZentoMerloOffloadLiveProgress& progress() const { return progress_; }
    ZentoLanguage language() const { return language_; }
    bool isCompact() const { return compact_; }
    const Presentation& presentation() const { return presentation_; }
    // The cancel or close button, when the banner has one.
    QAbstractButton* actionButton() const { return actionButton_; }
    suiteviews::CapsuleGauge& progressBar() const { return *progressBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildPills();

    ZentoMerloOffloadLiveProgress progress_;
    ZentoLanguage language_;
    bool compact_;
    std::function<void()> onCancel_;
    std::function<void()> onDismiss_;
    Presentation presentation_;
    QAbstractButton* actionButton_ = nullptr;
    suiteviews::CapsuleGauge* progressBar_ = nullptr;
};

} // namespace zentokit
