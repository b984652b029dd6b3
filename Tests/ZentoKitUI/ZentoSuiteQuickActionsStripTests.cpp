/*
 * Builds quick action strips over a fake suite bus and checks which chips they show, how the chips
 * read and what a click does. The bus decides which siblings are present, and the host, the
 * counts, the language and the compact flag shape the chips. A click takes one of two routes:
 * interface commands go through the bus's send and report within the click, while headless
 * commands are executed later from the main executor and report once their result arrives. Tests
 * of the second route therefore have to turn the event loop before they look at the feedback. The
 * last test uses the live bus with desktop entries in a test home.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ZentoKit/SuiteTestSupport.hpp"
#include "ZentoKitUI/Support/FakeSuiteBus.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoSuiteQuickActionsStrip.hpp"

namespace zentokit {
namespace {

using zentotest::FakeSuiteBus;
using Strip = ZentoSuiteQuickActionsStrip;
using K = ZentoSuiteCommandKind;
using App = ZentoSuiteApp;

// Keeps the display order, so comparisons with the result check the order of the chips as well as
// their presence.
std::vector<K> kinds(const Strip& strip) {
    std::vector<K> shown;
    for (const auto& chip : strip.shownChips()) {
        shown.push_back(chip.kind);
    }
    return shown;
}

// Throws when the chip is absent, so a missing chip fails the test under its own name. The result
// refers into the strip's chip list and must not be used after the strip has gone.
const Strip::Chip& chipOf(const Strip& strip, K kind) {
    for (const auto& chip : strip.shownChips()) {
        if (chip.kind == kind) {
            return chip;
        }
    }
    throw std::runtime_error("no chip " + std::string(rawValue(kind)));
}

QAbstractButton& buttonOf(Strip& strip, K kind) {
    // Buttons are found by their Qt object name, which has to equal the raw value of the command.
    auto* button = strip.findChild<QAbstractButton*>(QString::fromStdString(std::string(rawValue(kind))));
    if (button == nullptr) {
        throw std::runtime_error("no button " + std::string(rawValue(kind)));
    }
    return *button;
}

ZentoVirtualMemorySummary frozen(std::int64_t count) {
    ZentoVirtualMemorySummary summary;
    summary.frozenAppCount = count;
    return summary;
}

ZentoDravoLiveStatus problems(std::int64_t count) {
    ZentoDravoLiveStatus status;
    status.problematicCount = count;
    return status;
}

TEST(ZentoSuiteQuickActionsStripTests, ShowsEachPresentSiblingButNeverTheHost) {
    auto bus = FakeSuiteBus::withSiblings();
    // All nine chips appear because the frozen count of 2 also brings in the Thaw chip. The order
    // is fixed by sibling: Merlo, then Dravo, then Thivo.
    Strip fromQuarn(App::zentoQuarn, frozen(2), problems(0), ZentoLanguage::en, false, {}, bus);
    EXPECT_EQ(kinds(fromQuarn),
              (std::vector<K>{K::merloSmartOffload, K::merloThawAll, K::merloOpenDiskLab, K::dravoAllFrozen,
                              K::dravoOpenCrosshair, K::dravoToggleQuickHUD, K::dravoOpenAnalytics24h,
                              K::thivoToggleHUD, K::thivoOpenThermalsPower}));

    // The host's own three chips disappear although a frozen count of 2 is passed in. The missing
    // Dravo status removes none of Dravo's chips.
    Strip fromMerlo(App::zentoMerlo, frozen(2), std::nullopt, ZentoLanguage::en, false, {}, bus);
    EXPECT_EQ(kinds(fromMerlo), (std::vector<K>{K::dravoAllFrozen, K::dravoOpenCrosshair, K::dravoToggleQuickHUD,
                                                K::dravoOpenAnalytics24h, K::thivoToggleHUD,
                                                K::thivoOpenThermalsPower}));

    // A command-line tool alone is enough to be present.
    auto toolOnly = std::make_shared<FakeSuiteBus>();
    toolOnly->cliAvailable = {App::zentoThivo};
    // This strip is compact, which leaves out the thermals chip; that is why a single Thivo chip
    // is expected and not two.
    Strip thivo(App::zentoQuarn, std::nullopt, std::nullopt, ZentoLanguage::en, true, {}, toolOnly);
    EXPECT_EQ(kinds(thivo), (std::vector<K>{K::thivoToggleHUD}));
}

TEST(ZentoSuiteQuickActionsStripTests, WithNothingToOfferTheStripTakesNoRoom) {
    auto nothing = std::make_shared<FakeSuiteBus>();
    auto onlyTheHost = std::make_shared<FakeSuiteBus>();
    onlyTheHost->installed = {App::zentoDravo};
    for (const auto& bus : {nothing, onlyTheHost}) {
        QWidget window;
        // The window is the parent and deletes the strip at the end of each round.
        auto* strip = new Strip(App::zentoDravo, frozen(3), problems(3), ZentoLanguage::en, false, {}, bus, &window);
        EXPECT_TRUE(strip->isEmpty());
        EXPECT_EQ(strip->sizeHint(), QSize(0, 0));
        EXPECT_EQ(strip->minimumSizeHint(), QSize(0, 0));
        window.show();
        // Showing a window also shows its children unless they were hidden explicitly, so an empty
        // strip has to hide itself for this to hold.
        EXPECT_FALSE(strip->isVisible());
    }

    // A sibling installed later appears at the next render.
    QWidget window;
    // The strip shares this bus object with the test, so the change to installed below is visible
    // to it. It takes effect at refresh, which has to show the hidden strip again.
    auto* strip = new Strip(App::zentoQuarn, std::nullopt, std::nullopt, ZentoLanguage::en, false, {}, nothing, &window);
    window.show();
    nothing->installed = {App::zentoThivo};
    strip->refresh();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_GT(strip->sizeHint().height(), 0);
    EXPECT_EQ(kinds(*strip), (std::vector<K>{K::thivoToggleHUD, K::thivoOpenThermalsPower}));
}

TEST(ZentoSuiteQuickActionsStripTests, CountsReachTheTitlesAndProblemsAreEmphasized) {
    auto bus = FakeSuiteBus::withSiblings();
    struct Case {
        std::optional<ZentoVirtualMemorySummary> vm;
        std::optional<ZentoDravoLiveStatus> dravo;
        const char* thaw;  // null: no Thaw chip
        const char* kill;
        bool emphasized;
    };
    // The Thaw chip needs a count above 0, while the Kill chip is there in every row and merely
    // gains a number and emphasis. Counts of -2 and -1 read like 0 or no status at all: no Thaw
    // chip, no "(-1)" in the title.
    for (const Case& c : {Case{std::nullopt, std::nullopt, nullptr, "Kill Frozen", false},
                          Case{frozen(0), problems(0), nullptr, "Kill Frozen", false},
                          Case{frozen(1), problems(3), "Thaw Apps (1)", "Kill Frozen (3)", true},
                          Case{frozen(-2), problems(-1), nullptr, "Kill Frozen", false}}) {
        SCOPED_TRACE(c.kill);
        Strip strip(App::zentoQuarn, c.vm, c.dravo, ZentoLanguage::en, false, {}, bus);
        const auto shown = kinds(strip);
        const bool hasThaw = std::find(shown.begin(), shown.end(), K::merloThawAll) != shown.end();
        EXPECT_EQ(hasThaw, c.thaw != nullptr);
        if (c.thaw != nullptr) {
            EXPECT_EQ(chipOf(strip, K::merloThawAll).title, c.thaw);
            EXPECT_EQ(chipOf(strip, K::merloThawAll).tint, ZentoGlassTokens::warning());
        }
        // The reference stays valid because the strip lives until the end of this round.
        const auto& kill = chipOf(strip, K::dravoAllFrozen);
        EXPECT_EQ(kill.title, c.kill);
        EXPECT_EQ(kill.emphasized, c.emphasized);
        EXPECT_EQ(kill.tint, ZentoGlassTokens::danger());
    }

    Strip turkish(App::zentoQuarn, frozen(4), problems(2), ZentoLanguage::tr, false, {}, bus);
    EXPECT_EQ(chipOf(turkish, K::merloThawAll).title, "Donukları Uyandır (4)");
    EXPECT_EQ(chipOf(turkish, K::dravoAllFrozen).title, "Donmuşları Öldür (2)");
    EXPECT_EQ(chipOf(turkish, K::thivoToggleHUD).title, "Thivo HUD");
    EXPECT_EQ(chipOf(turkish, K::dravoOpenCrosshair).helpText,
              "Herhangi bir donmuş pencereyi tıklayıp öldürmek için ZentoDravo nişangahını aç");
    // Looks at the button itself, not the chip data, to show that the help text reaches the widget
    // as its tool tip.
    EXPECT_EQ(buttonOf(turkish, K::merloOpenDiskLab).toolTip(),
              "ZentoMerlo Sanal Disk ve Bellek Havuzu Laboratuvarını aç");
}

// Of the nine chips, the disk lab, 24h analytics and thermals chips go and six stay. The crosshair
// and both HUD chips remain, since they are not among the ones that open a view.
TEST(ZentoSuiteQuickActionsStripTests, TheCompactFormDropsTheViewOpeningChipsAndTheTitle) {
    auto bus = FakeSuiteBus::withSiblings();
    Strip compact(App::zentoQuarn, frozen(1), problems(1), ZentoLanguage::en, true, {}, bus);
    EXPECT_EQ(kinds(compact), (std::vector<K>{K::merloSmartOffload, K::merloThawAll, K::dravoAllFrozen,
                                              K::dravoOpenCrosshair, K::dravoToggleQuickHUD, K::thivoToggleHUD}));
    EXPECT_EQ(compact.findChild<QWidget*>("title"), nullptr);
    Strip full(App::zentoQuarn, frozen(1), problems(1), ZentoLanguage::en, false, {}, bus);
    EXPECT_NE(full.findChild<QWidget*>("title"), nullptr);
    EXPECT_LT(compact.sizeHint().height(), full.sizeHint().height());
    // Both strips have the same language and counts, so the difference in width comes from the
    // compact form alone.
    EXPECT_LT(buttonOf(compact, K::merloSmartOffload).sizeHint().width(),
              buttonOf(full, K::merloSmartOffload).sizeHint().width());
}

TEST(ZentoSuiteQuickActionsStripTests, HeadlessChipsReportTheBusSummaryOrTheirOwnText) {
    struct Case {
        K kind;
        bool succeeded;
        const char* summary;
        ZentoLanguage language;
        const char* reported;
    };
    // A summary from the bus wins whether the command succeeded or failed. With an empty summary
    // the chip falls back on its own text: the "sent" sentence after a success, the missing CLI
    // sentence after a failure, each in the strip's language.
    for (const Case& c : {
             Case{K::merloSmartOffload, false, "", ZentoLanguage::en, "ZentoMerlo CLI is unavailable"},
             Case{K::dravoAllFrozen, false, "", ZentoLanguage::tr, "ZentoDravo CLI bulunamadı"},
             Case{K::merloThawAll, false, "zentomerlo: no frozen apps", ZentoLanguage::en,
                  "zentomerlo: no frozen apps"},
             Case{K::merloSmartOffload, true, "Freed 2.1 GB", ZentoLanguage::en, "Freed 2.1 GB"},
             Case{K::merloSmartOffload, true, "", ZentoLanguage::en, "Sent Smart RAM Offload to ZentoMerlo"},
             Case{K::merloThawAll, true, "", ZentoLanguage::tr, "ZentoMerlo tüm donukları uyandırma komutu gönderildi"},
             Case{K::dravoAllFrozen, true, "", ZentoLanguage::en, "Sent Kill All Frozen command to ZentoDravo"},
         }) {
        SCOPED_TRACE(c.reported);
        // A fresh bus for each row keeps the recorded calls down to this one click. The result has
        // to be set before the click, since the command picks it up later.
        auto bus = FakeSuiteBus::withSiblings();
        bus->nextResult.succeeded = c.succeeded;
        bus->nextResult.summary = c.summary;
        std::vector<std::string> feedback;
        Strip strip(App::zentoQuarn, frozen(1), problems(1), c.language, false,
                    [&](const std::string& text) { feedback.push_back(text); }, bus);
        buttonOf(strip, c.kind).click();
        // click() runs its handler before it returns, but the command has only been queued by
        // then. Feedback at this point would mean that the click did the work itself.
        EXPECT_TRUE(feedback.empty()) << "the tap never waits";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !feedback.empty(); }));
        EXPECT_EQ(feedback, std::vector<std::string>{c.reported});
        ASSERT_EQ(bus->executed.size(), 1u);
        const auto& call = bus->executed.front();
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.from, App::zentoQuarn);
        // Among the headless commands tested here only the kill command belongs to Dravo; the
        // other two go to Merlo.
        EXPECT_EQ(call.to, c.kind == K::dravoAllFrozen ? App::zentoDravo : App::zentoMerlo);
        EXPECT_FALSE(call.hasTargetDetails);
        // Headless commands neither start the target application nor bring it forward, unlike the
        // interface commands in the next test.
        EXPECT_FALSE(call.launchIfNeeded);
        EXPECT_FALSE(call.bringToFront);
        EXPECT_EQ(call.timeoutSeconds, 45);
        // The two routes exclude each other: an executed command must not be sent as well.
        EXPECT_TRUE(bus->sent.empty());
    }
}

TEST(ZentoSuiteQuickActionsStripTests, InterfaceChipsSendAndReportTheirOwnTexts) {
    struct Case {
        K kind;
        App target;
        bool delivered;
        const char* reported;
    };
    for (const Case& c : {
             Case{K::merloOpenDiskLab, App::zentoMerlo, true, "Opening ZentoMerlo Virtual Disk Lab"},
             Case{K::merloOpenDiskLab, App::zentoMerlo, false, "ZentoMerlo is not installed"},
             Case{K::dravoOpenCrosshair, App::zentoDravo, true, "ZentoDravo window targeter activated"},
             Case{K::dravoToggleQuickHUD, App::zentoDravo, false, "ZentoDravo is not installed"},
             Case{K::dravoOpenAnalytics24h, App::zentoDravo, true, "Opening ZentoDravo 24h Analytics"},
             Case{K::thivoToggleHUD, App::zentoThivo, true, "Toggled ZentoThivo Floating HUD"},
             Case{K::thivoOpenThermalsPower, App::zentoThivo, false, "ZentoThivo is not installed"},
         }) {
        SCOPED_TRACE(c.reported);
        auto bus = FakeSuiteBus::withSiblings();
        // Delivery is the one thing that varies here. When it fails, the text names the target
        // application as not installed, whichever of its chips was clicked.
        bus->sendSucceeds = c.delivered;
        std::vector<std::string> feedback;
        Strip strip(App::zentoQuarn, std::nullopt, std::nullopt, ZentoLanguage::en, false,
                    [&](const std::string& text) { feedback.push_back(text); }, bus);
        buttonOf(strip, c.kind).click();
        // There is no wait before this check on purpose: a send answers at once, so the text must
        // be there when click() returns.
        EXPECT_EQ(feedback, std::vector<std::string>{c.reported}) << "reported within the tap";
        ASSERT_EQ(bus->sent.size(), 1u);
        const auto& call = bus->sent.front();
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.from, App::zentoQuarn);
        EXPECT_EQ(call.to, c.target);
        EXPECT_FALSE(call.hasTargetDetails);
        // Opening something on screen needs a running and visible target, so these commands ask
        // for both.
        EXPECT_TRUE(call.launchIfNeeded);
        EXPECT_TRUE(call.bringToFront);
        EXPECT_TRUE(bus->executed.empty());
    }

    auto bus = FakeSuiteBus::withSiblings();
    bus->sendSucceeds = false;
    std::vector<std::string> feedback;
    Strip turkish(App::zentoQuarn, std::nullopt, std::nullopt, ZentoLanguage::tr, false,
                  [&](const std::string& text) { feedback.push_back(text); }, bus);
    buttonOf(turkish, K::thivoToggleHUD).click();
    EXPECT_EQ(feedback, std::vector<std::string>{"ZentoThivo kurulu değil"});
}

// The empty handler is a case of its own because calling an empty std::function throws. The
// commands have to go out even though nobody listens to the answer.
TEST(ZentoSuiteQuickActionsStripTests, WithoutAFeedbackHandlerEveryChipStillSends) {
    auto bus = FakeSuiteBus::withSiblings();
    Strip strip(App::zentoQuarn, frozen(1), problems(1), ZentoLanguage::en, false, {}, bus);
    for (const auto& chip : strip.shownChips()) {
        buttonOf(strip, chip.kind).click();
    }
    // With both counts at 1 the strip shows nine chips: six interface commands, sent within the
    // clicks, and three headless ones that are still queued here.
    EXPECT_EQ(bus->sent.size(), 6u);
    // The headless commands start on the main executor, after the taps.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus->executed.size() == 3; }));
}

TEST(ZentoSuiteQuickActionsStripTests, AHeadlessTaskReportsAfterItsStripHasGone) {
    auto bus = FakeSuiteBus::withSiblings();
    // Held executions stay pending until the test releases them, which leaves time to destroy the
    // strip in between.
    bus->holdExecutions = true;
    std::vector<std::string> feedback;
    auto strip = std::make_unique<Strip>(App::zentoQuarn, frozen(1), std::nullopt, ZentoLanguage::en, false,
                                         [&](const std::string& text) { feedback.push_back(text); }, bus);
    buttonOf(*strip, K::merloThawAll).click();
    buttonOf(*strip, K::merloThawAll).click();  // nothing is disabled while a command runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus->heldCount() == 2; }));
    // Both commands are running at this point. Their tasks must own what they need to report, the
    // feedback handler included, because nothing of the strip is left afterwards.
    strip.reset();

    ZentoSuiteCommandResult result;
    result.succeeded = true;
    // One release answers both held commands. The result has an empty summary, so the chip's own
    // success text is what gets reported.
    bus->releaseHeld(result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feedback.size() == 2; }));
    EXPECT_EQ(feedback.front(), "Sent Thaw All command to ZentoMerlo");
}

TEST(ZentoSuiteQuickActionsStripTests, OnTheLiveBusSiblingsAreTheirDesktopEntries) {
    zentotest::SuiteHome home;
    const auto live = ZentoSuiteBusAccess::live();
    EXPECT_EQ(live->rawValue(App::zentoDravo), "ZentoDravo");
    // No bus argument is passed, so the strip uses its default one. It finds no sibling until a
    // desktop entry is installed in the test home.
    Strip nothing(App::zentoQuarn, std::nullopt, std::nullopt, ZentoLanguage::en, false, {});
    EXPECT_TRUE(nothing.isEmpty());

    home.installEntry(App::zentoDravo, "/bin/true");
    std::vector<std::string> feedback;
    Strip strip(App::zentoQuarn, std::nullopt, problems(1), ZentoLanguage::en, false,
                [&](const std::string& text) { feedback.push_back(text); });
    EXPECT_EQ(kinds(strip), (std::vector<K>{K::dravoAllFrozen, K::dravoOpenCrosshair, K::dravoToggleQuickHUD,
                                            K::dravoOpenAnalytics24h}));
    // No tool and not running: the bus's own failure is what the host hears.
    buttonOf(strip, K::dravoAllFrozen).click();
    // Allows 20 seconds in place of the usual 5, since the live bus does real work before it gives
    // up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !feedback.empty(); }, 20000));
    // The live failure comes with a summary, so it takes precedence over the strip's own "CLI is
    // unavailable" text.
    EXPECT_EQ(feedback.front(), "ZentoDravo CLI not found and app is not running in background.");
}

} // namespace
} // namespace zentokit
