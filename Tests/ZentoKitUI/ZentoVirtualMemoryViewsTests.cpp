/*
 * Checks the virtual memory header pill and gauge card, both fed by one summary struct and a fake
 * suite bus. The static functions that turn a summary into titles, tints and values are tested
 * directly; widgets are built where layout, painting or clicks matter. The fake bus decides which
 * actions the card offers and records what a click launches, sends or executes, so no other
 * application is needed.
 */
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ZentoKitUI/Support/FakeSuiteBus.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoCapsuleLabel.hpp"
#include "ZentoKit/Design/ZentoSuiteViewParts.hpp"
#include "ZentoKit/Design/ZentoVirtualMemoryGaugeCard.hpp"
#include "ZentoKit/Design/ZentoVirtualMemoryHeaderPill.hpp"
#include "ZentoKit/UI/IHostLocalizer.hpp"

namespace zentokit {
namespace {

using zentotest::FakeSuiteBus;
using Pill = ZentoVirtualMemoryHeaderPill;
using Card = ZentoVirtualMemoryGaugeCard;

// Decimal units, matching the formatted texts: 1'200 * MB is shown as "1.20 GB". The 64-bit type
// is needed because products such as 32 * GB do not fit in 32 bits.
constexpr std::int64_t GB = 1'000'000'000;
constexpr std::int64_t MB = 1'000'000;
constexpr ZentoColor kGaugeViolet = ZentoColor::rgb8(169, 139, 255);
constexpr ZentoColor kCyan = ZentoColor::rgb8(56, 232, 255);
constexpr ZentoColor kMint = ZentoColor::rgb8(71, 230, 193);
constexpr ZentoColor kGaugeAccent = ZentoColor::rgb8(90, 200, 120);

// A summary with one active disk pool and 1.2 of 4 GB swap in use. Physical memory, sparse disks,
// RAM disk and frozen apps stay at their defaults, so tests add just what they look at.
ZentoVirtualMemorySummary pooled() {
    ZentoVirtualMemorySummary summary;
    summary.activeDiskPoolCount = 1;
    summary.diskPoolVirtualBytes = 32 * GB;
    summary.diskPoolActualDiskBytes = 4 * GB;
    summary.swapUsedBytes = 1'200 * MB;
    summary.swapTotalBytes = 4 * GB;
    return summary;
}

// The title names what is in use: pool and swap sizes when there are some, the configured swap
// when none of it is used, and plain "ON" otherwise.
TEST(ZentoVirtualMemoryHeaderPillTests, TitleTintAndSymbolFollowTheSummary) {
    const ZentoVirtualMemorySummary idle;
    EXPECT_EQ(Pill::pillTitle(idle, ZentoLanguage::en), "VM ON");
    EXPECT_EQ(Pill::pillTitle(idle, ZentoLanguage::tr), "Sanal Bellek ON");
    EXPECT_EQ(Pill::tint(idle), kCyan);
    EXPECT_EQ(Pill::symbolName(idle), "memorychip");

    EXPECT_EQ(Pill::pillTitle(pooled(), ZentoLanguage::en), "VM: Pool 32.00 GB + Swap 1.20 GB");
    EXPECT_EQ(Pill::pillTitle(pooled(), ZentoLanguage::tr), "Sanal Bellek: Pool 32.00 GB + Swap 1.20 GB");
    ZentoVirtualMemorySummary swapConfigured;
    swapConfigured.swapTotalBytes = 2 * GB;
    EXPECT_EQ(Pill::pillTitle(swapConfigured, ZentoLanguage::en), "VM: Swap 0 B / 2.00 GB");

    struct Case {
        const char* pressure;
        bool expansion;
        ZentoColor tint;
    };
    // The cases fix the order of precedence for the tint: critical pressure beats a pool, a pool
    // beats a warning, and a warning beats the cyan default. "Critical" with a capital stays cyan,
    // as levels are compared by exact spelling. The symbol depends on the pool alone, whatever the
    // pressure.
    for (const Case& c :
         {Case{"critical", true, ZentoGlassTokens::danger()}, Case{"warning", true, kGaugeViolet},
          Case{"warning", false, ZentoGlassTokens::warning()}, Case{"Critical", false, kCyan},
          Case{"critical", false, ZentoGlassTokens::danger()}, Case{"normal", true, kGaugeViolet}}) {
        SCOPED_TRACE(std::string(c.pressure) + (c.expansion ? " with a pool" : ""));
        ZentoVirtualMemorySummary summary = c.expansion ? pooled() : ZentoVirtualMemorySummary{};
        summary.pressureLevel = c.pressure;
        EXPECT_EQ(Pill::tint(summary), c.tint);
        EXPECT_EQ(Pill::symbolName(summary), c.expansion ? "externaldrive.badge.timemachine" : "memorychip");
    }

    auto bus = std::make_shared<FakeSuiteBus>();
    Pill pill(pooled(), ZentoLanguage::tr, {}, bus);
    EXPECT_EQ(pill.text(), "Sanal Bellek: Pool 32.00 GB + Swap 1.20 GB");
    EXPECT_EQ(pill.toolTip(), "Sanal Bellek aktif — ZentoMerlo ile yönetmek için tıklayın");
    // The hint must exceed the bare text width, leaving room for what the pill draws around its
    // text.
    EXPECT_GT(pill.sizeHint().width(), pill.fontMetrics().horizontalAdvance(pill.text()));
}

// A host callback replaces the default action: with one the bus sees no launch, without one the
// click asks the bus to launch ZentoMerlo exactly once.
TEST(ZentoVirtualMemoryHeaderPillTests, ATapGoesToTheHostOrElseOpensZentoMerlo) {
    auto bus = std::make_shared<FakeSuiteBus>();
    int taps = 0;
    Pill handled(pooled(), ZentoLanguage::en, [&] { ++taps; }, bus);
    handled.click();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(bus->launched.empty());

    Pill unhandled(pooled(), ZentoLanguage::en, {}, bus);
    unhandled.click();  // ZentoMerlo is not there: nothing visible happens
    EXPECT_EQ(bus->launched, std::vector<ZentoSuiteApp>{ZentoSuiteApp::zentoMerlo});
}

// Totals of zero are the edge case here: the percentage and the fraction must come out as 0 and
// not as the result of a division by zero. Nothing in use also means no badges and no action row,
// checked both in the presented values and as absent child widgets.
TEST(ZentoVirtualMemoryGaugeCardTests, AnAllZeroSummaryIsOnStandby) {
    auto bus = std::make_shared<FakeSuiteBus>();
    const ZentoVirtualMemorySummary zero;
    const auto shown = Card::present(zero, ZentoLanguage::en, kGaugeAccent, *bus);
    EXPECT_FALSE(shown.vmActive);
    EXPECT_EQ(shown.statusBadge, "STANDBY");
    EXPECT_EQ(shown.statusColor, ZentoGlassTokens::success());
    EXPECT_FALSE(shown.liveBadge);
    EXPECT_FALSE(shown.effectiveBadge);
    EXPECT_EQ(shown.bars[0].title, "Physical RAM");
    EXPECT_EQ(shown.bars[0].value, "0 B / 0 B (0%)");
    EXPECT_EQ(shown.bars[0].fraction, 0);
    EXPECT_EQ(shown.bars[0].tint, kGaugeAccent);
    EXPECT_EQ(shown.bars[1].value, "0 B (Standby)");
    EXPECT_EQ(shown.bars[1].tint, ZentoGlassTokens::success());
    EXPECT_EQ(shown.pills[0].label, "Swap");
    EXPECT_EQ(shown.pills[0].value, "0 B / 0 B");
    // An unused swap has no detail at all, which is different from an empty text.
    EXPECT_FALSE(shown.pills[0].detail);
    EXPECT_EQ(shown.pills[0].tint, ZentoGlassTokens::textSecondary());
    EXPECT_EQ(shown.pills[1].value, "Off");
    EXPECT_EQ(shown.pills[2].value, "Off");
    EXPECT_EQ(shown.pills[2].label, "Virtual Sparse Disk");
    EXPECT_EQ(shown.pills[3].value, "0 frozen");
    EXPECT_EQ(shown.pills[3].tint, ZentoGlassTokens::textMuted());
    EXPECT_FALSE(shown.showsActions);

    const auto turkish = Card::present(zero, ZentoLanguage::tr, kGaugeAccent, *bus);
    EXPECT_EQ(turkish.statusBadge, "HAZIR");
    EXPECT_EQ(turkish.bars[1].value, "0 B (Boşta)");
    EXPECT_EQ(turkish.pills[1].value, "Kapalı");
    EXPECT_EQ(turkish.pills[3].value, "0 donuk");

    Card card(zero, ZentoLanguage::en, kGaugeAccent, ZentoSuiteApp::zentoQuarn, {}, bus);
    EXPECT_EQ(card.findChild<QWidget*>("liveBadge"), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>("effectiveBadge"), nullptr);
    EXPECT_EQ(card.actionRow(), nullptr);
}

// Traces the numbers of a card with swap but no pool: 12 of 16 GB is 75%, 500 MB of 2 GB is 25%,
// and the effective capacity is 16 + 2 = 18 GB, using the configured swap and not the used part.
TEST(ZentoVirtualMemoryGaugeCardTests, SwapInUseIsActiveInCyanWithTheEffectiveCapacity) {
    auto bus = std::make_shared<FakeSuiteBus>();
    ZentoVirtualMemorySummary summary;
    summary.physicalTotalBytes = 16 * GB;
    summary.physicalUsedBytes = 12 * GB;
    summary.swapTotalBytes = 2 * GB;
    summary.swapUsedBytes = 500 * MB;
    summary.swapFileCount = 3;
    summary.pressureLevel = "warning";  // changes nothing on the card
    const auto shown = Card::present(summary, ZentoLanguage::en, kGaugeAccent, *bus);
    EXPECT_TRUE(shown.vmActive);
    EXPECT_EQ(shown.statusBadge, "ACTIVE");
    EXPECT_EQ(shown.statusColor, kCyan);
    EXPECT_EQ(shown.bars[1].tint, kCyan);
    EXPECT_EQ(shown.effectiveBadge, "Effective: 18.00 GB");
    EXPECT_EQ(shown.bars[0].value, "12.00 GB / 16.00 GB (75%)");
    EXPECT_DOUBLE_EQ(shown.bars[0].fraction, 0.75);
    EXPECT_EQ(shown.bars[1].value, "500.0 MB / 2.00 GB (25%)");
    EXPECT_EQ(shown.pills[0].label, "Swap (3)");
    EXPECT_EQ(shown.pills[0].detail, "25% • Plain");
    EXPECT_EQ(shown.pills[0].tint, kCyan);

    summary.swapEncrypted = true;
    // 3 GB of 2 GB would be 150%, but the percentage stops at 100.
    summary.swapUsedBytes = 3 * GB;  // more than configured: capped
    EXPECT_EQ(Card::present(summary, ZentoLanguage::en, kGaugeAccent, *bus).pills[0].detail,
              "100% • AES-XTS");
}

// The summary has a pool and swap in use at once, and the status turns violet, so the pool takes
// precedence over the cyan of active swap. Critical pressure then overrides the violet in both the
// status and the second bar.
TEST(ZentoVirtualMemoryGaugeCardTests, CriticalPressureWinsAndEachPoolShowsItsOwnTint) {
    auto bus = std::make_shared<FakeSuiteBus>();
    ZentoVirtualMemorySummary summary = pooled();
    summary.mountedSparseDiskCount = 1;
    summary.sparseDiskVirtualBytes = 64 * GB;
    summary.sparseDiskActualBytes = 2 * GB;
    summary.sparseDiskNames = {"Scratch", "Cache"};
    summary.diskPoolNames = {"pool-a"};
    summary.mountedRAMDiskCount = 1;
    summary.ramDiskTotalBytes = 2 * GB;
    summary.ramDiskNames = {"RAMDisk"};
    summary.isZentoMerloRunning = true;
    auto shown = Card::present(summary, ZentoLanguage::en, kGaugeAccent, *bus);
    EXPECT_EQ(shown.statusColor, kGaugeViolet);
    EXPECT_EQ(shown.liveBadge, "ZentoMerlo Live");
    // Space taken on disk comes first and the virtual size second, here 4 of 32 GB.
    EXPECT_EQ(shown.pills[1].value, "4.00 GB / 32.00 GB");
    EXPECT_EQ(shown.pills[1].detail, "pool-a");
    EXPECT_EQ(shown.pills[1].tint, kGaugeViolet);
    EXPECT_EQ(shown.pills[2].detail, "Scratch, Cache");
    EXPECT_EQ(shown.pills[2].tint, kMint);
    EXPECT_EQ(shown.pills[3].value, "2.00 GB");
    EXPECT_EQ(shown.pills[3].detail, "RAMDisk");
    EXPECT_EQ(shown.pills[3].tint, ZentoGlassTokens::warning());
    // Memory reclaimed from frozen apps takes the place of the RAM disk name in the detail; before
    // this line the same pill showed "RAMDisk".
    summary.reclaimedFromFrozenBytes = 1'500 * MB;
    EXPECT_EQ(Card::present(summary, ZentoLanguage::en, kGaugeAccent, *bus).pills[3].detail, "↓ 1.50 GB");

    summary.pressureLevel = "critical";
    shown = Card::present(summary, ZentoLanguage::en, kGaugeAccent, *bus);
    EXPECT_EQ(shown.statusColor, ZentoGlassTokens::danger());
    EXPECT_EQ(shown.bars[1].tint, ZentoGlassTokens::danger());

    // Pool names show even while no pool is active.
    ZentoVirtualMemorySummary inactive;
    inactive.diskPoolNames = {"old-pool"};
    EXPECT_EQ(Card::present(inactive, ZentoLanguage::en, kGaugeAccent, *bus).pills[1].detail, "old-pool");
}

TEST(ZentoVirtualMemoryGaugeCardTests, TheLiveBadgeGoesThroughTheHostsTables) {
    // Translates a single key and returns no value for the rest, which leaves the other texts of
    // the card to their own wording.
    struct Tables final : IHostLocalizer {
        std::optional<std::string> lookUp(const std::string& key) const override {
            if (key == "ZentoMerlo Live") {
                return "ZentoMerlo canlı";
            }
            return std::nullopt;
        }
    };
    auto bus = std::make_shared<FakeSuiteBus>();
    ZentoVirtualMemorySummary summary;
    summary.isZentoMerloRunning = true;
    // The localizer is installed for the whole process and is needed only while the first card is
    // built. The badge keeps the text it got then, so it can still be checked after the tables are
    // gone.
    IHostLocalizer::install(std::make_shared<Tables>());
    Card localized(summary, ZentoLanguage::en, kGaugeAccent, ZentoSuiteApp::zentoQuarn, {}, bus);
    // Has to come before the second card, which must show the untranslated text, and keeps these
    // tables from reaching later tests.
    IHostLocalizer::install(nullptr);
    Card plain(summary, ZentoLanguage::de, kGaugeAccent, ZentoSuiteApp::zentoQuarn, {}, bus);
    auto* badge = localized.findChild<ZentoCapsuleLabel*>("liveBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "ZentoMerlo canlı");
    EXPECT_EQ(plain.findChild<ZentoCapsuleLabel*>("liveBadge")->text(), "ZentoMerlo Live");
}

// 1 MB of 1000 MB is a fraction of 0.001, or 0.3 points on a gauge 300 wide, too little to see.
// The fill is raised to the minimum of 4, which is checked once in painted pixels and once through
// fillWidth.
TEST(ZentoVirtualMemoryGaugeCardTests, TheGaugeFillKeepsAVisibleMinimumAndStopsAtTheEnd) {
    auto bus = std::make_shared<FakeSuiteBus>();
    ZentoVirtualMemorySummary summary;
    summary.physicalTotalBytes = 1000 * MB;
    summary.physicalUsedBytes = 1 * MB;  // 0.1 %
    zentotest::BlackStage stage;
    stage.resize(360, 400);
    auto* card = new Card(summary, ZentoLanguage::en, ZentoColor::rgb8(255, 255, 255), ZentoSuiteApp::zentoQuarn, {},
                          bus, &stage);
    // A width of 328 less 14 on either side gives the gauge its 300 points, the width the fill
    // numbers rest on.
    card->setGeometry(0, 0, 328, card->heightForWidth(328));
    zentotest::showAndWait(stage);
    // Takes the first gauge, the physical memory bar. value(0) gives a null pointer for an empty
    // list, which the assertion below catches.
    auto* gauge = card->findChildren<suiteviews::CapsuleGauge*>("gauge").value(0);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->width(), 300);
    const QImage image = zentotest::grabImage(stage);
    const QPoint row = gauge->mapTo(&stage, QPoint(0, 3));
    // Sums the three channels at a distance from the gauge's left end, so white gives 765. With a
    // white accent, x = 2 lies within the 4 point fill and x = 6 lies past it on the dark track.
    const auto brightness = [&](int x) {
        const QColor pixel = image.pixelColor(row.x() + x, row.y());
        return pixel.red() + pixel.green() + pixel.blue();
    };
    EXPECT_GT(brightness(2), 400) << "a 4 pt fill, not 0.3 pt";
    EXPECT_LT(brightness(6), 150);

    EXPECT_DOUBLE_EQ(suiteviews::CapsuleGauge::fillWidth(0.001, 300, 4), 4);
    EXPECT_DOUBLE_EQ(suiteviews::CapsuleGauge::fillWidth(1.7, 300, 4), 300);
    // The minimum applies only to a fraction above zero; an empty gauge stays empty.
    EXPECT_DOUBLE_EQ(suiteviews::CapsuleGauge::fillWidth(0, 300, 4), 0);
}

// Covers three situations. With only the command line tool there are offload and thaw but no disk
// lab button; with the app installed the disk lab button appears and sends its command over the
// bus; with neither there is no action row, even though two apps are frozen. The thaw button also
// needs a frozen app and shows their number.
TEST(ZentoVirtualMemoryGaugeCardTests, ActionsFollowWhatIsFoundOfZentoMerlo) {
    ZentoVirtualMemorySummary summary;
    summary.frozenAppCount = 2;

    auto toolOnly = std::make_shared<FakeSuiteBus>();
    toolOnly->cliAvailable = {ZentoSuiteApp::zentoMerlo};
    Card tool(summary, ZentoLanguage::en, kGaugeAccent, ZentoSuiteApp::zentoQuarn, {}, toolOnly);
    ASSERT_NE(tool.actionRow(), nullptr);
    ASSERT_NE(tool.smartOffloadButton(), nullptr);
    EXPECT_EQ(tool.smartOffloadButton()->text(), "Smart Offload");
    ASSERT_NE(tool.thawButton(), nullptr);
    EXPECT_EQ(tool.thawButton()->text(), "Thaw (2)");
    EXPECT_EQ(tool.diskLabButton(), nullptr);

    auto installed = std::make_shared<FakeSuiteBus>();
    installed->installed = {ZentoSuiteApp::zentoMerlo};
    Card full(ZentoVirtualMemorySummary{}, ZentoLanguage::tr, kGaugeAccent, ZentoSuiteApp::zentoQuarn, {}, installed);
    EXPECT_EQ(full.smartOffloadButton()->text(), "Akıllı RAM Aç");
    EXPECT_EQ(full.thawButton(), nullptr) << "nothing frozen";
    ASSERT_NE(full.diskLabButton(), nullptr);
    full.diskLabButton()->click();
    ASSERT_EQ(installed->sent.size(), 1u);
    EXPECT_EQ(installed->sent.front().kind, ZentoSuiteCommandKind::merloOpenDiskLab);
    EXPECT_EQ(installed->sent.front().to, ZentoSuiteApp::zentoMerlo);
    // Opening the disk lab needs the app's window, so the command asks for a launch and for the
    // app to come to the front, unlike the headless commands.
    EXPECT_TRUE(installed->sent.front().launchIfNeeded);
    EXPECT_TRUE(installed->sent.front().bringToFront);

    // Absent: no action row however wide or narrow the card.
    auto absent = std::make_shared<FakeSuiteBus>();
    // Another suite app is installed, so the check shows that its presence alone does not bring up
    // the actions.
    absent->installed = {ZentoSuiteApp::zentoDravo};
    for (int width : {900, 240}) {
        SCOPED_TRACE(width);
        QWidget window;
        auto* card = new Card(summary, ZentoLanguage::en, kGaugeAccent, ZentoSuiteApp::zentoQuarn, {}, absent, &window);
        card->setGeometry(0, 0, width, card->heightForWidth(width));
        window.resize(width, card->height());
        zentotest::showAndWait(window);
        EXPECT_EQ(card->actionRow(), nullptr);
        EXPECT_EQ(card->findChildren<QAbstractButton*>().size(), 0);
    }
}

TEST(ZentoVirtualMemoryGaugeCardTests, ANarrowCardStacksItsHeader) {
    auto bus = std::make_shared<FakeSuiteBus>();
    bus->installed = {ZentoSuiteApp::zentoMerlo};
    ZentoVirtualMemorySummary summary = pooled();
    summary.frozenAppCount = 1;
    for (int width : {900, 340}) {
        SCOPED_TRACE(width);
        QWidget window;
        auto* card = new Card(summary, ZentoLanguage::en, kGaugeAccent, ZentoSuiteApp::zentoQuarn, {}, bus, &window);
        window.resize(width, 600);
        card->setGeometry(0, 0, width, card->heightForWidth(width));
        zentotest::showAndWait(window);
        // Lets pending layout events run before the geometry is read.
        QTest::qWait(0);
        // The border of 400 only tells the two tested widths apart; it does not claim where the
        // card itself switches.
        const bool narrow = width < 400;
        EXPECT_EQ(card->isHeaderStacked(), narrow);
        QWidget* badges = card->findChild<QWidget*>("titleBadges");
        QWidget* actions = card->actionRow();
        ASSERT_NE(actions, nullptr);
        // Badges and actions are mapped into the card's coordinates, since positions relative to
        // different parents could not be compared.
        const QRect badgesBox(badges->mapTo(card, QPoint()), badges->size());
        const QRect actionsBox(actions->mapTo(card, QPoint()), actions->size());
        if (narrow) {
            EXPECT_GE(actionsBox.top(), badgesBox.bottom()) << "under the badges";
            EXPECT_EQ(actionsBox.left(), badgesBox.left());
        } else {
            EXPECT_FALSE(actionsBox.intersects(badgesBox));
            EXPECT_LT(actionsBox.top(), badgesBox.bottom()) << "beside the badges";
            // QRect::right() is the last pixel inside the box, hence the extra 1. At width 900
            // with an inset of 14 the row has to end at 885.
            EXPECT_EQ(actionsBox.right(), card->width() - 14 - 1) << "at the trailing edge";
        }
        const QRect headerBox(card->header().mapTo(card, QPoint()), card->header().size());
        EXPECT_TRUE(headerBox.contains(actionsBox)) << "inside the header";
    }
}

// Runs offload or thaw through the command line tool and checks both the command and the text
// handed back. A summary from the command is reported as it is; an empty one is replaced by a
// localized text on success but stays empty on failure. The callback is still called in that last
// case, so the host learns that the task has ended.
TEST(ZentoVirtualMemoryGaugeCardTests, HeadlessButtonsReportSuccessTextsAndBareFailures) {
    struct Case {
        bool thaw;
        bool succeeded;
        const char* summary;
        ZentoLanguage language;
        const char* reported;
    };
    for (const Case& c : {Case{false, false, "", ZentoLanguage::en, ""},
                          Case{false, false, "Not running", ZentoLanguage::en, "Not running"},
                          Case{false, true, "", ZentoLanguage::en, "Completed ZentoMerlo Smart RAM Offload"},
                          Case{true, true, "", ZentoLanguage::tr, "ZentoMerlo CLI ile donuk uygulamalar uyandırıldı"},
                          Case{true, true, "Thawed 2 apps", ZentoLanguage::en, "Thawed 2 apps"}}) {
        SCOPED_TRACE(c.reported);
        auto bus = std::make_shared<FakeSuiteBus>();
        bus->cliAvailable = {ZentoSuiteApp::zentoMerlo};
        bus->nextResult.succeeded = c.succeeded;
        bus->nextResult.summary = c.summary;
        ZentoVirtualMemorySummary summary;
        summary.frozenAppCount = 2;
        // Declared before the card because the callback holds a reference to it and runs after the
        // card has been destroyed.
        std::vector<std::string> feedback;
        auto card = std::make_unique<Card>(summary, c.language, kGaugeAccent, ZentoSuiteApp::zentoLumeth,
                                           [&](const std::string& text) { feedback.push_back(text); }, bus);
        (c.thaw ? card->thawButton() : card->smartOffloadButton())->click();
        card.reset();  // the task reports after the card has gone
        // The result arrives later, so the event loop has to run until it does. The wait tests the
        // number of reports and not their text, as the first case reports an empty string.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !feedback.empty(); }));
        EXPECT_EQ(feedback, std::vector<std::string>{c.reported});
        ASSERT_EQ(bus->executed.size(), 1u);
        EXPECT_EQ(bus->executed.front().kind,
                  c.thaw ? ZentoSuiteCommandKind::merloThawAll : ZentoSuiteCommandKind::merloSmartOffload);
        EXPECT_EQ(bus->executed.front().from, ZentoSuiteApp::zentoLumeth);
        EXPECT_EQ(bus->executed.front().timeoutSeconds, 45);
        // A headless command must not start the app; it runs with the tool that was found.
        EXPECT_FALSE(bus->executed.front().launchIfNeeded);
    }
}

} // namespace
} // namespace zentokit
