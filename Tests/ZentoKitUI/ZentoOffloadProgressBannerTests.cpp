/*
 * Tests the offload banner on three levels: the plain presentation computed by Banner::present,
 * the child widgets a built banner contains, and the pixels of its progress bar. The tests start
 * from a sample record made by runningAt or completedSummary and change single fields, so each
 * expectation depends on few inputs. Child widgets are found by object name, and a missing one
 * means that the banner left that part out. BarProbe draws a banner on a black stage and answers
 * whether a point of the bar is filled.
 */
#include <cmath>
#include <limits>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoOffloadProgressBanner.hpp"
#include "ZentoKit/Design/ZentoSuiteViewParts.hpp"

namespace zentokit {
namespace {

using Banner = ZentoOffloadProgressBanner;

// The accent expected when the pressure word is neither "critical" nor "warning".
constexpr ZentoColor kViolet = ZentoColor::rgb8(169, 139, 255);

// Gives a record of a run in progress at the given step of four. The step is not limited to 1 to
// 4, which the tests for steps 0 and 5 rely on, and the fraction stays 0.424 whatever the step.
ZentoMerloOffloadLiveProgress runningAt(std::int64_t step) {
    ZentoMerloOffloadLiveProgress progress;
    progress.isRunning = true;
    progress.stepIndex = step;
    progress.totalSteps = 4;
    progress.fractionCompleted = 0.424;
    progress.phaseTitleEN = "Freezing idle apps";
    progress.phaseTitleTR = "Pasifler donduruluyor";
    progress.detailEN = "Froze 3 apps";
    progress.detailTR = "3 uygulama donduruldu";
    progress.allocatedBytes = 1'500'000'000;
    progress.targetBytes = 8'000'000'000;
    return progress;
}

ZentoMerloOffloadLiveProgress completedSummary() {
    ZentoMerloOffloadLiveProgress progress = runningAt(4);
    progress.isRunning = false;
    progress.isCompletedSummary = true;
    progress.fractionCompleted = 1;
    progress.livePressure = "critical";  // the finished run's green wins
    return progress;
}

enum class Look { done, current, muted };

// Compares the four pills with the expected looks. The accent matters for a current pill alone:
// done pills are expected in the success colour and muted ones in the muted text colour, whatever
// the accent.
void expectPills(const Banner::Presentation& shown, std::array<Look, 4> looks, const ZentoColor& accent) {
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("pill " + std::to_string(i + 1));
        const auto& pill = shown.pills[i];
        switch (looks[i]) {
        case Look::done:
            EXPECT_TRUE(pill.done);
            EXPECT_EQ(pill.tint, ZentoGlassTokens::success());
            EXPECT_EQ(pill.symbol, "checkmark.circle.fill");
            // A done pill may also report itself as current; it then keeps the green but has the
            // stronger background, 0.22 in place of 0.14.
            EXPECT_EQ(pill.backgroundOpacity, pill.current ? 0.22 : 0.14);
            EXPECT_TRUE(pill.semibold);
            break;
        case Look::current:
            EXPECT_FALSE(pill.done);
            EXPECT_TRUE(pill.current);
            EXPECT_EQ(pill.tint, accent);
            EXPECT_EQ(pill.symbol, "bolt.circle.fill");
            EXPECT_EQ(pill.backgroundOpacity, 0.22);
            EXPECT_TRUE(pill.semibold);
            break;
        case Look::muted:
            EXPECT_FALSE(pill.done);
            EXPECT_FALSE(pill.current);
            EXPECT_EQ(pill.tint, ZentoGlassTokens::textMuted());
            EXPECT_EQ(pill.symbol, "circle");
            EXPECT_EQ(pill.backgroundOpacity, 0.06);
            EXPECT_FALSE(pill.semibold);
            break;
        }
    }
}

TEST(ZentoOffloadProgressBannerTests, ACompletedSummaryIsDoneInGreenWithACloseButtonOnlyWhenDismissable) {
    const auto shown = Banner::present(completedSummary(), ZentoLanguage::en, true, true);
    EXPECT_EQ(shown.badge, "DONE");
    EXPECT_EQ(Banner::present(completedSummary(), ZentoLanguage::tr, true, true).badge, "TAMAMLANDI");
    EXPECT_EQ(shown.accent, ZentoGlassTokens::success());
    EXPECT_FALSE(shown.showsSpinner);
    EXPECT_EQ(shown.button, Banner::Button::close);
    EXPECT_FALSE(shown.byteCounts) << "not running";
    expectPills(shown, {Look::done, Look::done, Look::done, Look::done}, shown.accent);
    EXPECT_EQ(shown.pills[1].title, "2. Freeze Idle Apps");

    // The last two flags tell present whether cancelling and dismissing are possible. A finished
    // run looks at the second, so being able to cancel brings no button here.
    EXPECT_EQ(Banner::present(completedSummary(), ZentoLanguage::en, true, false).button, Banner::Button::none);

    int dismissed = 0;
    // The cancel handler fails the test if it is reached, so the click below has to go to the
    // dismiss handler.
    Banner banner(completedSummary(), ZentoLanguage::en, false, [] { FAIL() << "no cancel when finished"; },
                  [&] { ++dismissed; });
    ASSERT_NE(banner.actionButton(), nullptr);
    EXPECT_EQ(banner.actionButton()->objectName(), "close");
    EXPECT_NE(banner.findChild<QWidget*>("seal"), nullptr);
    EXPECT_EQ(banner.findChild<QWidget*>("spinner"), nullptr);
    banner.actionButton()->click();
    EXPECT_EQ(dismissed, 1);
    // An empty dismiss handler leaves the button out altogether, even though a cancel handler is
    // given.
    Banner withoutDismiss(completedSummary(), ZentoLanguage::en, false, [] {}, {});
    EXPECT_EQ(withoutDismiss.actionButton(), nullptr);
}

TEST(ZentoOffloadProgressBannerTests, PressureWordsAreComparedExactly) {
    struct Case {
        const char* pressure;
        ZentoColor accent;
    };
    // Words that differ only in case, and the empty word, fall back to violet and raise no error.
    for (const Case& c : {Case{"critical", ZentoGlassTokens::danger()}, Case{"warning", ZentoGlassTokens::warning()},
                          Case{"Critical", kViolet}, Case{"WARNING", kViolet}, Case{"", kViolet}}) {
        SCOPED_TRACE(c.pressure);
        ZentoMerloOffloadLiveProgress progress = runningAt(2);
        progress.livePressure = c.pressure;
        EXPECT_EQ(Banner::present(progress, ZentoLanguage::en, false, false).accent, c.accent);
    }
}

TEST(ZentoOffloadProgressBannerTests, RunningAtStepTwoOfFour) {
    ZentoMerloOffloadLiveProgress progress = runningAt(2);
    progress.livePressure = "warning";
    const auto shown = Banner::present(progress, ZentoLanguage::en, true, true);
    EXPECT_EQ(shown.badge, "STEP 2/4");
    EXPECT_EQ(Banner::present(progress, ZentoLanguage::tr, true, true).badge, "ADIM 2/4");
    EXPECT_EQ(Banner::present(progress, ZentoLanguage::tr, true, true).title, "Pasifler donduruluyor");
    EXPECT_TRUE(shown.showsSpinner);
    EXPECT_EQ(shown.button, Banner::Button::cancel);
    // Sizes are counted in powers of ten: 1,500,000,000 bytes make 1.50 GB.
    EXPECT_EQ(shown.byteCounts, "1.50 GB / 8.00 GB");
    // 0.424 × 100 = 42.4, which rounds to 42.
    EXPECT_EQ(shown.percentage, "42%");
    // At step 2, pill 1 lies before the step and is done, pill 2 is current and takes the warning
    // accent, and pills 3 and 4 are still to come.
    expectPills(shown, {Look::done, Look::current, Look::muted, Look::muted}, ZentoGlassTokens::warning());

    EXPECT_EQ(Banner::present(progress, ZentoLanguage::en, false, true).button, Banner::Button::none)
        << "running without onCancel";

    int cancelled = 0;
    Banner banner(progress, ZentoLanguage::tr, false, [&] { ++cancelled; }, [] { FAIL() << "no close while running"; });
    ASSERT_NE(banner.actionButton(), nullptr);
    EXPECT_EQ(banner.actionButton()->text(), "İptal");
    EXPECT_NE(banner.findChild<QWidget*>("spinner"), nullptr);
    banner.actionButton()->click();
    EXPECT_EQ(cancelled, 1);
    auto* bytes = banner.findChild<suiteviews::LineLabel*>("byteCounts");
    // A fatal check, because the pointer is dereferenced on the next line.
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->text(), "1.50 GB / 8.00 GB");
}

TEST(ZentoOffloadProgressBannerTests, AStoppedRunKeepsItsFinishedStepsOnly) {
    ZentoMerloOffloadLiveProgress progress = runningAt(2);
    progress.isRunning = false;
    const auto shown = Banner::present(progress, ZentoLanguage::en, true, true);
    // Step 2 was under way when the run stopped, so its pill falls back to muted and does not
    // count as done. Only step 1, which lies before it, keeps its green.
    expectPills(shown, {Look::done, Look::muted, Look::muted, Look::muted}, shown.accent);
    EXPECT_EQ(shown.button, Banner::Button::close);
    EXPECT_EQ(Banner::present(progress, ZentoLanguage::en, true, false).button, Banner::Button::none);
    EXPECT_FALSE(shown.byteCounts);
}

TEST(ZentoOffloadProgressBannerTests, StepsOutsideTheFourAreAllMutedOrAllDone) {
    // Step 0 comes before pill 1, so none is done or current; step 5 comes after pill 4, so all
    // four are done and none needs the accent.
    expectPills(Banner::present(runningAt(0), ZentoLanguage::en, false, false),
                {Look::muted, Look::muted, Look::muted, Look::muted}, kViolet);
    expectPills(Banner::present(runningAt(5), ZentoLanguage::en, false, false),
                {Look::done, Look::done, Look::done, Look::done}, kViolet);
    // The badge prints the step as it stands in the record and does not limit it to the total.
    EXPECT_EQ(Banner::present(runningAt(5), ZentoLanguage::en, false, false).badge, "STEP 5/4");
}

TEST(ZentoOffloadProgressBannerTests, ByteCountsShowOnlyWhileRunningTowardsATarget) {
    ZentoMerloOffloadLiveProgress progress = runningAt(2);
    progress.targetBytes = 0;
    EXPECT_FALSE(Banner::present(progress, ZentoLanguage::en, false, false).byteCounts);
    progress.targetBytes = -5;
    EXPECT_FALSE(Banner::present(progress, ZentoLanguage::en, false, false).byteCounts);
    progress.targetBytes = 1000;
    progress.allocatedBytes = -1;  // counts as 0
    // The target of 1000 bytes reads as 1.0 KB, and the negative amount is shown as 0 B without
    // hiding the line.
    EXPECT_EQ(Banner::present(progress, ZentoLanguage::en, false, false).byteCounts, "0 B / 1.0 KB");
    Banner banner(progress, ZentoLanguage::en, true);
    // grab() renders the widget, so layout and painting run with these values too.
    banner.grab();
    EXPECT_NE(banner.findChild<QWidget*>("byteCounts"), nullptr);
    progress.isRunning = false;
    Banner stopped(progress, ZentoLanguage::en, true);
    EXPECT_EQ(stopped.findChild<QWidget*>("byteCounts"), nullptr);
}

TEST(ZentoOffloadProgressBannerTests, AnEmptyDetailLeavesItsLineOutAndTheCompactFormHasNoPills) {
    ZentoMerloOffloadLiveProgress progress = runningAt(2);
    Banner full(progress, ZentoLanguage::en, false);
    EXPECT_NE(full.findChild<QWidget*>("detail"), nullptr);
    EXPECT_NE(full.findChild<QWidget*>("stepPills"), nullptr);

    progress.detailEN.clear();
    // The detail follows the banner's language with no fallback to the other one: Turkish text
    // does not fill in for an empty English detail.
    progress.detailTR = "yalnızca Türkçe";
    Banner noEnglishDetail(progress, ZentoLanguage::en, false);
    EXPECT_EQ(noEnglishDetail.findChild<QWidget*>("detail"), nullptr);
    Banner turkishDetail(progress, ZentoLanguage::tr, false);
    EXPECT_NE(turkishDetail.findChild<QWidget*>("detail"), nullptr);

    Banner compact(runningAt(2), ZentoLanguage::en, true);
    EXPECT_EQ(compact.findChild<QWidget*>("stepPills"), nullptr);
    EXPECT_NE(compact.findChild<QWidget*>("detail"), nullptr);
    // Both banners have a detail line, so that line cannot be the reason for the difference in
    // height.
    EXPECT_LT(compact.sizeHint().height(), full.sizeHint().height());
}

TEST(ZentoOffloadProgressBannerTests, PercentagesRoundHalfAwayFromZeroAndNeverFail) {
    struct Case {
        double fraction;
        const char* text;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Halves move away from zero: 0.005 gives 0.5 and then 1, and -0.005 gives -0.5 and then -1.
    // Values beyond the 64-bit range, infinities included, end at its limits and NaN gives 0. C++
    // leaves the conversion of such doubles to an integer undefined, so they have to be caught
    // before it.
    for (const Case& c : {Case{0, "0%"}, Case{0.424, "42%"}, Case{0.005, "1%"}, Case{0.995, "100%"},
                          Case{1.7, "170%"}, Case{-0.005, "-1%"}, Case{std::nan(""), "0%"},
                          Case{infinity, "9223372036854775807%"}, Case{-infinity, "-9223372036854775808%"},
                          Case{1e300, "9223372036854775807%"}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(Banner::percentageText(c.fraction), c.text);
    }
}

// The bar's pixels: filled where they are much brighter than the bare track.
class BarProbe {
public:
    // Draws a compact banner 400 wide and keeps the picture together with the bar's place in it.
    // The stage is shown before the grab and before the bar is measured, because the bar gets its
    // final geometry from the layout.
    explicit BarProbe(double fraction) : progress_(runningAt(2)) {
        progress_.fractionCompleted = fraction;
        stage_.resize(440, 200);
        // The stage becomes the banner's parent and deletes it, so the bare pointer needs no
        // cleanup.
        banner_ = new Banner(progress_, ZentoLanguage::en, true, {}, {}, &stage_);
        banner_->setGeometry(20, 20, 400, banner_->heightForWidth(400));
        zentotest::showAndWait(stage_);
        image_ = zentotest::grabImage(stage_);
        const QWidget& bar = banner_->progressBar();
        // The bar's left edge at half its height, in stage coordinates. filledAt adds its x to
        // this, so callers count from the start of the bar.
        origin_ = bar.mapTo(&stage_, QPoint(0, bar.height() / 2));
        width_ = bar.width();
    }

    int width() const { return width_; }
    bool filledAt(int x) const {
        const QColor pixel = image_.pixelColor(origin_.x() + x, origin_.y());
        // The sum of the channels runs from 0 to 765, so the limit of 300 is an average of 100 per
        // channel.
        return pixel.red() + pixel.green() + pixel.blue() > 300;
    }

private:
    ZentoMerloOffloadLiveProgress progress_;
    zentotest::BlackStage stage_;
    Banner* banner_ = nullptr;
    QImage image_;
    QPoint origin_;
    int width_ = 0;
};

TEST(ZentoOffloadProgressBannerTests, TheFillStaysOnTheTrackWhateverTheFraction) {
    BarProbe empty(0);
    // The minimum fill width does not apply to a fraction of exactly 0, which leaves the track
    // bare.
    EXPECT_FALSE(empty.filledAt(2));
    EXPECT_FALSE(empty.filledAt(empty.width() / 2));

    BarProbe sliver(0.001);  // 0.4 pt of 400 would vanish: at least 6 pt
    EXPECT_TRUE(sliver.filledAt(3));
    EXPECT_FALSE(sliver.filledAt(8));

    BarProbe half(0.5);
    // Probing 3 pixels to either side of the middle keeps clear of the blended pixels at the edge
    // of the fill.
    EXPECT_TRUE(half.filledAt(half.width() / 2 - 3));
    EXPECT_FALSE(half.filledAt(half.width() / 2 + 3));

    BarProbe over(1.7);  // a decoded record is not limited to 1
    EXPECT_TRUE(over.filledAt(over.width() - 3));
    // The arguments are the fraction, the track width and the minimum fill: 1.7 × 300 = 510 is cut
    // to 300.
    EXPECT_EQ(suiteviews::CapsuleGauge::fillWidth(1.7, 300, 6), 300);

    BarProbe unknown(std::nan(""));
    EXPECT_FALSE(unknown.filledAt(2));
    // NaN fails every ordered comparison, so plain limits could let it through. It has to give 0
    // and not the minimum of 6, and so does a negative fraction.
    EXPECT_EQ(suiteviews::CapsuleGauge::fillWidth(std::nan(""), 300, 6), 0);
    EXPECT_EQ(suiteviews::CapsuleGauge::fillWidth(-0.5, 300, 6), 0);
}

} // namespace
} // namespace zentokit
