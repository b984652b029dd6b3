/*
 * Builds the pictures of the offload banner, the quick actions strip, the virtual-memory pill and
 * the gauge card. Fixture functions supply fixed progress and memory figures, and PresentSiblings
 * answers the widgets' questions about the other applications, so the pictures do not depend on
 * what the machine has installed or how full its memory is. Each builder adds its content under
 * the title made by column and then calls fitToWidth, which has to come last because it measures
 * what is in the window.
 */
#include <algorithm>
#include <memory>

#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoOffloadProgressBanner.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"
#include "ZentoKit/Design/ZentoSuiteQuickActionsStrip.hpp"
#include "ZentoKit/Design/ZentoVirtualMemoryGaugeCard.hpp"
#include "ZentoKit/Design/ZentoVirtualMemoryHeaderPill.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

// Decimal units and not powers of 1024: 8 * GB is 8'000'000'000. The 64-bit type matters, as a
// product such as 3'200 * MB is already too large for a 32-bit int.
constexpr std::int64_t GB = 1'000'000'000;
constexpr std::int64_t MB = 1'000'000;

// Every sibling present: ZentoMerlo installed with its tool, the others installed.
class PresentSiblings final : public ZentoSuiteBusAccess {
public:
    asio::awaitable<ZentoSuiteCommandResult> execute(ZentoSuiteCommandKind, ZentoSuiteApp, ZentoSuiteApp,
                                                     std::optional<std::int32_t>, std::optional<std::string>,
                                                     std::optional<std::string>, bool, bool, std::vector<std::string>,
                                                     double) override {
        // Completes at once with a default result, so a widget that awaits a command gets an
        // answer and no process is started.
        co_return ZentoSuiteCommandResult{};
    }
    bool send(ZentoSuiteCommandKind, ZentoSuiteApp, ZentoSuiteApp, std::optional<std::int32_t>,
              std::optional<std::string>, std::optional<std::string>, bool, bool) override {
        // Reports success without sending anything, as launch does below.
        return true;
    }
    // Only zentoMerlo has a command line tool here, while isInstalled is true for every
    // application. A widget can thus meet both a sibling with a tool and siblings without one.
    bool isCLIAvailable(ZentoSuiteApp app) override { return app == ZentoSuiteApp::zentoMerlo; }
    bool isInstalled(ZentoSuiteApp) override { return true; }
    bool launch(ZentoSuiteApp) override { return true; }
};

// Each call makes a new object. The class has no state, so widgets with separate instances get the
// same answers.
std::shared_ptr<ZentoSuiteBusAccess> siblings() { return std::make_shared<PresentSiblings>(); }

// The window owns the layout; the returned pointer is for adding content below the title. Call
// this once per window, because Qt does not replace a layout that is already set.
QVBoxLayout* column(QWidget& window, const QString& title) {
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(12);
    outer->addWidget(caption(title));
    return outer;
}

// The window as high as its content needs at this width.
void fitToWidth(QWidget& window, int width) {
    // Content that wraps gets taller as it gets narrower, so its height has to be asked for at
    // this exact width. The plain size hint belongs to the preferred width and could cut off the
    // last lines or leave a gap.
    const int height = window.hasHeightForWidth() ? window.heightForWidth(width) : window.sizeHint().height();
    window.resize(width, height);
}

ZentoMerloOffloadLiveProgress running() {
    ZentoMerloOffloadLiveProgress progress;
    progress.isRunning = true;
    progress.stepIndex = 2;
    progress.totalSteps = 4;
    progress.fractionCompleted = 0.42;
    progress.phaseTitleEN = "Freezing idle apps";
    progress.phaseTitleTR = "Pasif uygulamalar donduruluyor";
    progress.detailEN = "Froze Slack, Spotify and 3 more apps; 1.84 GB handed back to the system so far";
    progress.detailTR = "Slack, Spotify ve 3 uygulama donduruldu; şimdiye dek 1.84 GB sisteme iade edildi";
    // 3.2 of 8 GB is 40%, close to the fraction of 0.42 set above, but the two are separate fields
    // and neither is computed from the other here.
    progress.allocatedBytes = 3'200 * MB;
    progress.targetBytes = 8 * GB;
    progress.livePressure = "warning";
    // All three progress fixtures pass through make, so the pictures also show whatever it does to
    // the raw values.
    return ZentoMerloOffloadLiveProgress::make(progress);
}

ZentoMerloOffloadLiveProgress critical() {
    ZentoMerloOffloadLiveProgress progress;
    progress.isRunning = true;
    progress.stepIndex = 3;
    progress.totalSteps = 4;
    progress.fractionCompleted = 0.71;
    progress.phaseTitleEN = "Swap wave";
    progress.phaseTitleTR = "Swap dalgası sürüyor";
    progress.detailEN = "Pushing cold pages of 12 processes to swap";
    progress.detailTR = "12 sürecin soğuk sayfaları swap alanına aktarılıyor";
    // 5.7 of 8 GB is about 71%, in line with the fraction of 0.71 above.
    progress.allocatedBytes = 5'700 * MB;
    progress.targetBytes = 8 * GB;
    progress.livePressure = "critical";
    return ZentoMerloOffloadLiveProgress::make(progress);
}

ZentoMerloOffloadLiveProgress completed() {
    ZentoMerloOffloadLiveProgress progress;
    progress.isRunning = false;
    // The finished state needs both flags: isRunning is off and isCompletedSummary marks the
    // banner as a summary.
    progress.isCompletedSummary = true;
    progress.stepIndex = 4;
    progress.totalSteps = 4;
    progress.fractionCompleted = 1;
    progress.phaseTitleEN = "Offload complete";
    progress.phaseTitleTR = "Rahatlatma tamamlandı";
    progress.detailEN = "Reclaimed 6.10 GB; 5 apps frozen; memory pressure back to normal";
    progress.detailTR = "6.10 GB geri kazanıldı; 5 uygulama donduruldu; bellek baskısı normale döndü";
    // The amount repeats the 6.10 GB of the detail texts, so edit them together. It is about 76%
    // of the target although fractionCompleted is 1: a run can finish all its steps without
    // reaching the target.
    progress.allocatedBytes = 6'100 * MB;
    progress.targetBytes = 8 * GB;
    progress.livePressure = "normal";
    return ZentoMerloOffloadLiveProgress::make(progress);
}

std::unique_ptr<QWidget> offloadBanner(bool compact) {
    auto window = groundWindow();
    auto* outer = column(*window, compact ? QStringLiteral("Offload progress banner, compact")
                                          : QStringLiteral("Offload progress banner"));
    // One empty callback serves both callback arguments, since a still picture needs no reaction.
    const auto noop = [] {};
    outer->addWidget(new ZentoOffloadProgressBanner(running(), ZentoLanguage::en, compact, noop, noop));
    // The banner in the middle is Turkish, so the picture draws on both sets of title and detail
    // texts.
    outer->addWidget(new ZentoOffloadProgressBanner(critical(), ZentoLanguage::tr, compact, noop, noop));
    outer->addWidget(new ZentoOffloadProgressBanner(completed(), ZentoLanguage::en, compact, noop, noop));
    outer->addStretch();
    fitToWidth(*window, compact ? 460 : 680);
    return window;
}

ZentoVirtualMemorySummary busySummary() {
    ZentoVirtualMemorySummary summary;
    // The figures are picked apart easily in a picture: 27.4 of 32 GB of memory is about 86%, 1.2
    // of 4 GB of swap is 30%, and 6.4 of 32 GB of the disk pool is 20%.
    summary.physicalTotalBytes = 32 * GB;
    summary.physicalUsedBytes = 27'400 * MB;
    summary.swapTotalBytes = 4 * GB;
    summary.swapUsedBytes = 1'200 * MB;
    summary.swapFileCount = 2;
    summary.swapEncrypted = true;
    summary.pressureLevel = "warning";
    summary.isZentoMerloRunning = true;
    summary.activeDiskPoolCount = 1;
    summary.diskPoolVirtualBytes = 32 * GB;
    summary.diskPoolActualDiskBytes = 6'400 * MB;
    summary.diskPoolNames = {"merlo-pool-a"};
    summary.mountedSparseDiskCount = 1;
    summary.sparseDiskVirtualBytes = 64 * GB;
    summary.sparseDiskActualBytes = 2'100 * MB;
    summary.sparseDiskNames = {"ScratchVolume", "BuildCache"};
    summary.frozenAppCount = 3;
    summary.reclaimedFromFrozenBytes = 1'840 * MB;
    return summary;
}

std::unique_ptr<QWidget> quickActions() {
    auto window = groundWindow();
    auto* outer = column(*window, QStringLiteral("Suite quick actions"));
    ZentoDravoLiveStatus dravo;
    dravo.problematicCount = 2;
    outer->addWidget(caption(QStringLiteral("Full, with frozen apps and problems"), ZentoTextStyle::subheadline, 0.72));
    // This strip and the Turkish one are kept in variables because their size hints set the width
    // of the window at the end: the wider of the two plus 48, which is the two side margins of 24
    // from column.
    auto* full = new ZentoSuiteQuickActionsStrip(ZentoSuiteApp::zentoQuarn, busySummary(), dravo, ZentoLanguage::en,
                                                 false, {}, siblings());
    outer->addWidget(full);
    outer->addWidget(caption(QStringLiteral("Turkish, nothing to report"), ZentoTextStyle::subheadline, 0.72));
    // A default summary and no dravo status leave this strip without any figures to report.
    auto* turkish = new ZentoSuiteQuickActionsStrip(ZentoSuiteApp::zentoQuarn, ZentoVirtualMemorySummary{},
                                                    std::nullopt, ZentoLanguage::tr, false, {}, siblings());
    outer->addWidget(turkish);
    outer->addWidget(caption(QStringLiteral("Compact, hosted by ZentoMerlo"), ZentoTextStyle::subheadline, 0.72));
    // Here the host is zentoMerlo itself and the compact flag is on, with the same busy figures as
    // in the first strip.
    outer->addWidget(new ZentoSuiteQuickActionsStrip(ZentoSuiteApp::zentoMerlo, busySummary(), dravo,
                                                     ZentoLanguage::en, true, {}, siblings()));
    outer->addStretch();
    // Wide enough that no chip scrolls out of sight.
    fitToWidth(*window, std::max(full->sizeHint().width(), turkish->sizeHint().width()) + 48);
    return window;
}

std::unique_ptr<QWidget> vmPill() {
    auto window = groundWindow();
    auto* outer = column(*window, QStringLiteral("Virtual-memory pill"));
    ZentoVirtualMemorySummary idle;
    ZentoVirtualMemorySummary swapOnly;
    // Only the total is set, so swap exists but none of it is in use.
    swapOnly.swapTotalBytes = 2 * GB;
    ZentoVirtualMemorySummary pooled = busySummary();
    // Dropping the mounted sparse disk from the busy figures leaves the pool and the swap for the
    // pill to count.
    pooled.mountedSparseDiskCount = 0;
    // The copy is made after the sparse disk count was cleared, so this summary differs from
    // pooled in its pressure level alone.
    ZentoVirtualMemorySummary criticalPool = pooled;
    criticalPool.pressureLevel = "critical";
    ZentoVirtualMemorySummary warning;
    // 900 MB of 2 GB is 45% of the swap, with no disk pool set.
    warning.swapUsedBytes = 900 * MB;
    warning.swapTotalBytes = 2 * GB;
    warning.pressureLevel = "warning";

    const auto row = [&](const QString& text, const ZentoVirtualMemorySummary& summary, ZentoLanguage language) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* label = caption(text, ZentoTextStyle::subheadline, 0.72);
        // The fixed width lines up the pills of all rows; it has to be wide enough for the longest
        // caption.
        label->setFixedWidth(190);
        line->addWidget(label);
        line->addWidget(new ZentoVirtualMemoryHeaderPill(summary, language, [] {}, siblings()));
        line->addStretch();
        outer->addLayout(line);
    };
    row(QStringLiteral("Nothing counted"), idle, ZentoLanguage::en);
    row(QStringLiteral("Nothing counted (Turkish)"), idle, ZentoLanguage::tr);
    row(QStringLiteral("Swap configured, unused"), swapOnly, ZentoLanguage::en);
    row(QStringLiteral("Swap under warning"), warning, ZentoLanguage::en);
    row(QStringLiteral("Pool and swap"), pooled, ZentoLanguage::en);
    row(QStringLiteral("Pool under critical pressure"), criticalPool, ZentoLanguage::tr);
    outer->addStretch();
    fitToWidth(*window, 580);
    return window;
}

std::unique_ptr<QWidget> gaugeCard() {
    auto window = groundWindow();
    auto* outer = column(*window, QStringLiteral("Virtual-memory gauge card"));
    const ZentoColor accent = accentColor(kGalleryPalette);
    // This card gets the full width of the window, so it can be compared with the narrow one
    // below, which has the same figures.
    outer->addWidget(new ZentoVirtualMemoryGaugeCard(busySummary(), ZentoLanguage::en, accent,
                                                     ZentoSuiteApp::zentoQuarn, {}, siblings()));
    auto* narrowRow = new QHBoxLayout;
    narrowRow->setSpacing(16);
    auto* narrow = new ZentoVirtualMemoryGaugeCard(busySummary(), ZentoLanguage::tr, accent, ZentoSuiteApp::zentoQuarn,
                                                   {}, siblings());
    // With this width fixed, the standby card takes the rest through its stretch factor: 1000 - 48
    // for the margins - 360 - 16 for the spacing leaves it 576.
    narrow->setFixedWidth(360);
    narrowRow->addWidget(narrow, 0, Qt::AlignTop);
    // The default summary shows the card with nothing to report.
    auto* standby = new ZentoVirtualMemoryGaugeCard(ZentoVirtualMemorySummary{}, ZentoLanguage::en, accent,
                                                    ZentoSuiteApp::zentoQuarn, {}, siblings());
    narrowRow->addWidget(standby, 1, Qt::AlignTop);
    outer->addLayout(narrowRow);
    outer->addStretch();
    fitToWidth(*window, 1000);
    return window;
}

// offloadBanner takes a flag, so each lambda fixes one value of it and one builder yields two
// pictures.
const SceneRegistration bannerRegistration("offload-banner", [] { return offloadBanner(false); });
const SceneRegistration compactBannerRegistration("offload-banner-compact", [] { return offloadBanner(true); });
const SceneRegistration stripRegistration("suite-quick-actions", quickActions);
const SceneRegistration vmPillRegistration("vm-pill", vmPill);
const SceneRegistration cardRegistration("vm-gauge-card", gaugeCard);

} // namespace
} // namespace zentogallery
