/*
 * Checks the version badge button, the sheet it opens and the text helpers behind the sheet's
 * rows. The fixture writes log entries through a logger in a temporary directory, builds a view
 * over that logger, then drives it by clicks and keys and compares the view state with the widgets
 * found by object name. Entries flow from the logger into the state, which filters them by minimum
 * level, and from there into rows and the clipboard export. The badge tests go through the button
 * instead, so they also cover the dialog around the sheet and its lifetime.
 */
#include <gtest/gtest.h>

#include <QScrollBar>

#include <QScrollArea>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "Support/TestSupport.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoVersionAndLogsView.hpp"
#include "ZentoKit/Design/ZentoVersionBadgeButton.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {
namespace {

using zentotest::TempDir;

// The expected texts spell these two values out, as in "[v2.4.0#118]" in the log export and
// "v2.4.0 (118)" in the tooltip, so a change here has to be repeated there.
const ZentoAppVersion kLogsVersion{"2.4.0", "118"};

// Builds a release record with a fixed timestamp and app name, so records differ only in the
// fields passed in. The strings and the detail list are taken by value and moved into the record.
ZentoReleaseLogRecord release(std::string version, std::int64_t build, std::string bump, std::string section,
                              std::string summary, std::vector<std::string> details) {
    ZentoReleaseLogRecord record;
    record.timestamp = "2026-12-01T10:00:00Z";
    record.app = "Quarn";
    record.toVersion = std::move(version);
    record.toBuild = build;
    record.bumpKind = std::move(bump);
    record.section = std::move(section);
    record.summary = std::move(summary);
    record.details = std::move(details);
    return record;
}

// The stamps show how the time is cut: with a 'T', up to eight characters after it are kept, so a
// stamp that ends at the minutes gives "09:15". Without a 'T' the first eight characters are kept,
// which turns "12/14 09:15:42" into "12/14 09" and leaves "short" as it is.
TEST(VersionLogsFormattersTests, RowTexts) {
    for (const auto& [stamp, shown] : {std::pair{"2026-12-14T09:15:42.123Z", "09:15:42"},
                                       {"2026-12-14T09:15", "09:15"},
                                       {"12/14 09:15:42", "12/14 09"},
                                       {"short", "short"}}) {
        EXPECT_EQ(ZentoVersionLogsViewState::timeText(stamp), shown) << stamp;
    }
    EXPECT_EQ(ZentoVersionLogsViewState::levelText(ZentoLogLevel::warn), "WARN");
    EXPECT_EQ(ZentoVersionLogsViewState::levelColour(ZentoLogLevel::debug), ZentoGlassTokens::textMuted());
    EXPECT_EQ(ZentoVersionLogsViewState::levelColour(ZentoLogLevel::info), ZentoGlassTokens::success());
    EXPECT_EQ(ZentoVersionLogsViewState::levelColour(ZentoLogLevel::warn), ZentoGlassTokens::warning());
    EXPECT_EQ(ZentoVersionLogsViewState::levelColour(ZentoLogLevel::error), ZentoGlassTokens::danger());
    // The debug filter hides nothing, so its title is the word for "all" and not "DEBUG+"; a
    // higher level shows its own name with a plus.
    EXPECT_EQ(ZentoVersionLogsViewState::filterTitle(ZentoLogLevel::debug, ZentoLanguage::tr), "Tümü");
    EXPECT_EQ(ZentoVersionLogsViewState::filterTitle(ZentoLogLevel::info, ZentoLanguage::tr), "INFO+");

    const auto record = release("2.4.0", 37, "minor", "ui", "", {"One", "Two"});
    EXPECT_EQ(ZentoVersionLogsViewState::versionText(record), "v2.4.0");
    EXPECT_EQ(ZentoVersionLogsViewState::buildLine(record), "Build 37 · minor/ui");
    // An empty summary gives no line at all instead of an empty one, so the view can leave the
    // label out.
    EXPECT_FALSE(ZentoVersionLogsViewState::summaryLine(record, ZentoLanguage::de));
    EXPECT_EQ(ZentoVersionLogsViewState::detailLines(record, ZentoLanguage::en), (std::vector<std::string>{"• One", "• Two"}));
}

// Gives each test its own log directory and logger, so entries counted in one test cannot come
// from another.
class VersionAndLogsTest : public ::testing::Test {
protected:
    // The version callback returns the same constant the view is given, so exported lines and the
    // view agree on version and build.
    VersionAndLogsTest()
        : logger(std::make_shared<ZentoAppLogger>("Quarn", dir / "logs", ZentoAppLogger::sharedMaxFileBytes, 2,
                                                  [] { return kLogsVersion; })) {}

    // The release loader passed at the end returns an empty list, so the releases a view shows
    // depend on the fallback argument alone. An empty onClose gives the embedded form, without
    // title row and close button; a callable one gives the sheet.
    std::unique_ptr<ZentoVersionAndLogsView> view(std::function<void()> onClose,
                                                  std::vector<ZentoReleaseLogRecord> fallback = {}) {
        return std::make_unique<ZentoVersionAndLogsView>(
            "Quarn", kLogsVersion, logger, ZentoProductPalette::deepEmerald, ZentoLanguage::en, std::move(fallback),
            std::move(onClose), [](const std::string&) { return std::vector<ZentoReleaseLogRecord>{}; });
    }

    // Must stay declared before the logger: members are initialised in declaration order and the
    // logger's path is built from this directory. Destruction runs in reverse, so the fixture lets
    // go of the logger before the directory goes.
    TempDir dir;
    std::shared_ptr<ZentoAppLogger> logger;
};

TEST_F(VersionAndLogsTest, TheFilterShowsTheNewestEntriesAtOrAboveItsLevel) {
    const ZentoLogLevel cycle[] = {ZentoLogLevel::debug, ZentoLogLevel::info, ZentoLogLevel::warn, ZentoLogLevel::error};
    for (int i = 0; i < 400; ++i) {
        logger->log(cycle[i % 4], "test", "line " + std::to_string(i));
    }
    auto shown = view({});
    zentotest::showAndWait(*shown);
    auto& state = shown->state();
    EXPECT_EQ(state.entries().size(), 120u);
    EXPECT_EQ(state.entries().front().message, "line 399");

    // The button group uses the numeric value of the level as button id, so the cast picks the
    // button for that level.
    shown->levelFilter().button(static_cast<int>(ZentoLogLevel::warn))->click();
    EXPECT_EQ(state.selectedMinLevel(), ZentoLogLevel::warn);
    ASSERT_EQ(state.entries().size(), 120u);
    EXPECT_EQ(state.entries().front().message, "line 399");
    EXPECT_EQ(state.entries()[1].message, "line 398");
    for (const auto& entry : state.entries()) {
        EXPECT_GE(entry.level, ZentoLogLevel::warn);
    }
    // Counted right after the click without running the event loop, so the rows of the previous
    // filter must already be out of the widget tree; rows merely waiting for deferred deletion
    // would be counted too.
    EXPECT_EQ(shown->findChildren<QWidget*>("logRow").size(), 120);
}

TEST_F(VersionAndLogsTest, TheSheetIsNeverNarrowerThanItsRowsSoTheCloseButtonStaysClearOfTheScrollBar) {
    // Sixty long lines make the content taller than the sheet, which brings up the vertical scroll
    // bar the geometry checks depend on.
    for (int i = 0; i < 60; ++i) {
        logger->log(ZentoLogLevel::info, "test", "a line long enough to wrap in a narrow sheet " + std::to_string(i));
    }
    QWidget host;
    zentotest::showAndWait(host);
    for (ZentoLanguage language : {ZentoLanguage::en, ZentoLanguage::tr}) {
        // As the version badge opens it: in a dialog of at least 720 points,
        // made as narrow as a window manager lets a user make it.
        // A long name makes the title row wider than the dialog's own minimum.
        auto* badge = new ZentoVersionBadgeButton("ZentoQuarn Local Development Studio", kLogsVersion, logger,
                                                  ZentoProductPalette::deepEmerald, language, true, true, &host);
        badge->badgeButton().click();
        ASSERT_TRUE(badge->isPresented());
        QWidget& dialog = *badge->sheet();
        // Asks for less than the dialog's minimum width. Qt bounds the request by the minimum
        // size, so the checks run at the narrowest width the dialog allows.
        dialog.resize(300, 560);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QWidget& sheet = *badge->sheetView();
        auto* scroll = sheet.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the content is taller than the sheet";
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "no horizontal scrolling";
        auto* close = sheet.findChild<QWidget*>("closeButton");
        ASSERT_NE(close, nullptr);
        // The button's position is mapped into viewport coordinates, because the scroll bar lies
        // outside the viewport: a rectangle contained in it is neither cut off nor under the bar.
        const QRect inViewport(close->mapTo(scroll->viewport(), QPoint(0, 0)), close->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << "whole, left of the scroll bar";
        EXPECT_LE(sheet.width(), dialog.width()) << "the sheet is not cut by its dialog";
        dialog.close();
    }
}

// Of 300 errors the export keeps the newest 250 and writes them oldest first, so it runs from
// failure 50 (300 - 250) to failure 299. The info entries logged in between must not appear or use
// up places. The export limit is separate from the 120 rows on screen.
TEST_F(VersionAndLogsTest, CopyPutsTheOldestFirstErrorExportOnTheClipboardAndStaysCopied) {
    for (int i = 0; i < 300; ++i) {
        logger->error("failure " + std::to_string(i), "test");
        logger->info("fine " + std::to_string(i), "test");
    }
    auto shown = view({});
    zentotest::showAndWait(*shown);
    EXPECT_EQ(shown->copyButton().text(), QStringLiteral("Copy"));
    // Known text is put on the clipboard first, so the lines read back later can only come from
    // the copy button.
    QGuiApplication::clipboard()->setText(QStringLiteral("left over"));
    shown->levelFilter().button(static_cast<int>(ZentoLogLevel::error))->click();
    shown->copyButton().click();

    const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 250);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("[test] failure 50"))) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("[test] failure 299"))) << lines.back().toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("[ERROR] [v2.4.0#118]")));
    EXPECT_EQ(shown->copyButton().text(), QStringLiteral("Copied"));
    // A refresh reloads the entries but must not set the button label back to "Copy".
    shown->state().refresh();
    EXPECT_EQ(shown->copyButton().text(), QStringLiteral("Copied"));

    shown->state().clear();
    EXPECT_TRUE(shown->state().entries().empty());
    EXPECT_EQ(shown->findChildren<QWidget*>("logRow").size(), 0);
}

TEST_F(VersionAndLogsTest, EmbeddedItHasNoTitleRowNorGroundAndFallsBackToTheGivenReleases) {
    const std::vector<ZentoReleaseLogRecord> fallback = {release("2.4.0", 37, "minor", "ui", "", {"Level filter"}),
                                                         release("2.3.0", 30, "minor", "core", "Faster", {})};
    auto embedded = view({}, fallback);
    zentotest::showAndWait(*embedded);
    EXPECT_EQ(embedded->findChild<QWidget*>("titleRow"), nullptr);
    EXPECT_EQ(embedded->findChild<QWidget*>("closeButton"), nullptr);
    EXPECT_EQ(embedded->findChild<ZentoGroundBackground*>(), nullptr);
    EXPECT_EQ(embedded->state().releases(), fallback);
    EXPECT_EQ(embedded->findChildren<QWidget*>("releaseRow").size(), 2);
    // Both releases get a row, but only 2.3.0 has a summary; the empty one of 2.4.0 makes no
    // label.
    EXPECT_EQ(embedded->findChildren<QLabel*>("releaseSummary").size(), 1);

    // Declared before the sheet, whose close callback refers to it, so the counter outlives the
    // view.
    int closed = 0;
    auto sheet = view([&] { ++closed; });
    zentotest::showAndWait(*sheet);
    EXPECT_NE(sheet->findChild<QWidget*>("titleRow"), nullptr);
    EXPECT_NE(sheet->findChild<ZentoGroundBackground*>(), nullptr);
    EXPECT_TRUE(sheet->state().releases().empty());
    sheet->setFocus();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}

TEST(VersionBadgeButtonTests, TooltipInBothLanguages) {
    EXPECT_EQ(ZentoVersionBadgeButton::tooltipText(kLogsVersion, ZentoLanguage::en),
              "Version v2.4.0 (118) — Click to view Release History & Logs");
    EXPECT_EQ(ZentoVersionBadgeButton::tooltipText(kLogsVersion, ZentoLanguage::tr),
              "Sürüm v2.4.0 (118) — Sürüm Geçmişi ve Logları görmek için tıklayın");
}

// With a null logger the button takes the shared one registered under its name. The comparison is
// by pointer, so two buttons of one name must hold the same object and not two loggers writing
// side by side.
TEST(VersionBadgeButtonTests, ButtonsForOneNameShareTheLogger) {
    ZentoVersionBadgeButton first("Badge Shared Test", kLogsVersion, nullptr, ZentoProductPalette::deepEmerald,
                                  ZentoLanguage::en, true, true);
    ZentoVersionBadgeButton second("Badge Shared Test", kLogsVersion, nullptr, ZentoProductPalette::deepEmerald,
                                   ZentoLanguage::en, false, false);
    EXPECT_EQ(first.logger(), second.logger());
    EXPECT_EQ(first.logger(), ZentoAppLogger::shared("Badge Shared Test"));
    EXPECT_EQ(first.findChildren<QAbstractButton*>().size(), 2);  // badge and feedback
    EXPECT_EQ(second.findChildren<QAbstractButton*>().size(), 1); // badge alone
}

// Sets the filter to error in a first sheet, closes it with Escape and opens a second. The second
// must be back at debug in both the state and the checked button, so no selection is carried over.
TEST(VersionBadgeButtonTests, EveryOpeningStartsAFreshSheet) {
    TempDir dir;
    auto logger = std::make_shared<ZentoAppLogger>("Quarn", dir / "logs", ZentoAppLogger::sharedMaxFileBytes, 2,
                                                   [] { return kLogsVersion; });
    QWidget host;
    auto* badge = new ZentoVersionBadgeButton("Quarn", kLogsVersion, logger, ZentoProductPalette::deepEmerald,
                                              ZentoLanguage::en, true, true, &host);
    zentotest::showAndWait(host);
    badge->badgeButton().click();
    ASSERT_TRUE(badge->isPresented());
    EXPECT_EQ(badge->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_GE(badge->sheet()->minimumWidth(), 720);
    EXPECT_GE(badge->sheet()->minimumHeight(), 560);
    auto* first = badge->sheetView();
    first->levelFilter().button(static_cast<int>(ZentoLogLevel::error))->click();
    ASSERT_EQ(first->state().selectedMinLevel(), ZentoLogLevel::error);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Escape);
    // Closing deletes the sheet later, and processEvents alone does not deliver deferred deletes
    // outside a running event loop, so they are sent explicitly. The loop ends once the badge no
    // longer reports a sheet, or after 100 rounds so that a failure cannot hang. The pointer to
    // the first view must not be used after this.
    for (int i = 0; i < 100 && badge->sheet() != nullptr; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(badge->isPresented());

    badge->badgeButton().click();
    ASSERT_TRUE(badge->isPresented());
    EXPECT_EQ(badge->sheetView()->state().selectedMinLevel(), ZentoLogLevel::debug);
    EXPECT_EQ(badge->sheetView()->levelFilter().checkedId(), static_cast<int>(ZentoLogLevel::debug));
    badge->sheet()->close();
}

} // namespace
} // namespace zentokit
