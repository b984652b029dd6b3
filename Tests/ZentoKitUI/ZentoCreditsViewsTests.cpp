/*
 * Drives the credits widgets with clicks, key presses and direct calls, then checks what they show
 * and what they ask of the store. For the widget tests a FakeCreditsStore sits in the middle: a
 * test changes its values through update(), the widget follows, and user actions come back as
 * recorded calls such as savedCaps or openedPages. Saves and sign-outs finish on the event loop,
 * so tests wait for a visible result before reading the rest. Widgets are shown first, because
 * isVisible() is false for a child of a hidden window. The closing tests cover progress bar
 * drawing and the adapter over ZentoCreditsAccountStore.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Platform/NotificationCenter.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoAppBudgetEditorBlock.hpp"
#include "ZentoKit/UI/ZentoCompactProgressBar.hpp"
#include "ZentoKit/UI/ZentoCreditsAccountStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsAndBudgetSection.hpp"
#include "ZentoKit/UI/ZentoCreditsAuthBlock.hpp"
#include "ZentoKit/UI/ZentoCreditsHeaderPill.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoCreditsWalletPopover.hpp"
#include "ZentoKit/UI/ZentoLanguageAwareUIState.hpp"
#include "ZentoKitUI/Support/FakeCreditsStore.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {
namespace {

using zentotest::FakeCreditsStore;

// Shared by the widgets built here, so a test can compare a label's colour with the very value
// that was passed in.
const QColor kCreditsAccent(169, 139, 255);

// Builds a fresh store per call, so a test may change it freely. The balance is 12'500'000 micros
// at 1'000'000 micros per credit, which is 12.5 credits: the pill shows it as "12.5 cr" in English
// and the popover as "12,5 kr" in Turkish. Tests that expect the signed-in layout need both the
// flag and the profile set here.
std::shared_ptr<FakeCreditsStore> signedInStore() {
    auto store = std::make_shared<FakeCreditsStore>();
    store->values.isSignedIn = true;
    ZentoCreditAccountProfile profile;
    profile.availableMicros = 12'500'000;
    profile.creditUnitMicros = 1'000'000;
    profile.email = "ada@example.com";
    store->values.profile = profile;
    store->values.healthStatus = ZentoCreditsHealthStatus::healthy;
    store->values.currentAppName = "ZentoQuarn";
    return store;
}

// Replaces the field's content through real key events, so the widget's own edit handling runs,
// which setText() would partly bypass. The selection makes the first key overwrite the old text.
// An empty text sends no key at all, so whatever the field held stays there, selected.
void typeIntoField(QLineEdit& field, const QString& text) {
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, text);
}

// --- Language -----------------------------------------------------------------------

TEST(ZentoCreditsViewsTests, APillWithoutOverrideFollowsTheInterfaceLanguage) {
    zentotest::ScopedEnvironment environment({{std::string("LANGUAGE"), std::optional<std::string>("en")}});
    // A stored preference takes precedence over the LANGUAGE variable. With one present, changing
    // the variable below could not move the interface language, so the test steps aside.
    if (ZentoLanguage::storedPreferenceCode() != ZentoLanguage::systemPreferenceCode) {
        GTEST_SKIP() << "a stored language preference decides the interface language here";
    }
    auto store = std::make_shared<FakeCreditsStore>();
    // Two pills share one store and differ in the language argument: nullopt means follow the
    // interface language, a given value pins it. The pinned pill is the control for the change
    // below.
    ZentoCreditsHeaderPill following(store, kCreditsAccent, std::nullopt);
    ZentoCreditsHeaderPill fixed(store, kCreditsAccent, ZentoLanguage::en);
    EXPECT_EQ(following.text(), "Credits");

    ::setenv("LANGUAGE", "tr", 1);
    // Changing the variable does not tell a widget anything by itself; this notification does. The
    // pinned pill is read after the wait, so it has had the same chance to react as the following
    // one.
    platform::NotificationCenter::defaultCenter().post(std::string(zentoLanguageDidChange), ZentoLanguage::tr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return following.text() == "Kredi"; }));
    EXPECT_EQ(fixed.text(), "Credits");
}

// --- Pill and popover ------------------------------------------------------------------

TEST(ZentoCreditsViewsTests, ASecondClickOnThePillClosesThePopover) {
    auto store = signedInStore();
    QWidget window;
    window.resize(400, 120);
    auto* layout = new QVBoxLayout(&window);
    // Adding the pill to the window's layout makes the window its parent, and the window on the
    // stack deletes it at the end of the test.
    auto* pill = new ZentoCreditsHeaderPill(store, kCreditsAccent, ZentoLanguage::en);
    layout->addWidget(pill, 0, Qt::AlignLeft | Qt::AlignTop);
    zentotest::showAndWait(window);
    // The wait asks for exactly one call, so showing the pill must trigger a stale check without a
    // click. A count that had already gone past one would time out here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->refreshIfStaleCalls == 1; })) << "refreshed on showing";
    EXPECT_EQ(pill->text(), "12.5 cr");
    EXPECT_EQ(pill->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    ASSERT_TRUE(pill->uiState().isPopoverPresented());
    QWidget* popup = pill->popupWindow();
    ASSERT_NE(popup, nullptr);
    // The position is compared after the popup is exposed, because before that the window system
    // may not have placed it yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    ASSERT_NE(pill->popover(), nullptr);
    EXPECT_EQ(pill->popover()->width(), ZentoCreditsWalletPopover::kWidth);
    EXPECT_GE(popup->y(), pill->mapToGlobal(QPoint(0, pill->height())).y()) << "below the pill";

    // The second click lands on the pill while its popover is open and must close it, not close
    // and reopen it. Closing may take a turn of the event loop, hence the wait for popupWindow()
    // to become null before the presented flag is read.
    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->popupWindow() == nullptr; }));
    EXPECT_FALSE(pill->uiState().isPopoverPresented());
}

TEST(ZentoCreditsViewsTests, AtTheScreensBottomEdgeThePopoverOpensAboveThePill) {
    auto store = signedInStore();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pill = new ZentoCreditsHeaderPill(store, kCreditsAccent, ZentoLanguage::en);
    layout->addWidget(pill, 0, Qt::AlignLeft | Qt::AlignBottom);
    const QRect area = window.screen()->availableGeometry();
    // The window starts 80 pixels above the last row of the usable area and is 60 high, so about
    // 20 pixels remain under it. That is too little for the popover and forces it upwards.
    window.setGeometry(area.left() + 40, area.bottom() - 80, 400, 60);
    zentotest::showAndWait(window);

    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    QWidget* popup = pill->popupWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QRect pillOnScreen(pill->mapToGlobal(QPoint(0, 0)), pill->size());
    // QRect::bottom() is the last row inside the rectangle, so comparing it with the pill's top
    // proves the popover ends no lower than the pill's first row.
    EXPECT_LE(popup->geometry().bottom(), pillOnScreen.top()) << "above the pill";
    EXPECT_TRUE(area.contains(popup->geometry())) << "inside the screen";
}

// Checks the placement arithmetic without a window: a 500 high popover in an 800 high area, with a
// gap of 2 to the anchor and a margin of 4 to the area's edge. Below is preferred when it fits. If
// neither side fits, the roomier one wins and the position is clamped into the area, which may
// cover the anchor.
TEST(ZentoCreditsViewsTests, APopoverOpensWhereItFits) {
    const QRect area(0, 0, 1000, 800);
    const QSize size(300, 500);
    struct Case {
        QRect anchor;
        bool above;
        int y;
    };
    // Worked rows: 20 + 24 + 2 = 46 fits below. At 740 the popover goes above, 740 - 2 - 500 =
    // 238. At 360 there are 416 pixels below and 360 above, so below wins, and 386 is pulled back
    // to 800 - 4 - 500 = 296. At 450 there are 326 below and 450 above, so above wins, and -52 is
    // raised to 4.
    for (const Case& c : {Case{{100, 20, 80, 24}, false, 46},    // room below
                          Case{{100, 740, 80, 24}, true, 238},   // only above
                          Case{{100, 360, 80, 24}, false, 296},  // neither: below has more room, clamped
                          Case{{100, 450, 80, 24}, true, 4}}) {  // neither: above has more room, clamped
        const ZentoPopoverPlacement placement = zentoPlacePopover(c.anchor, size, area);
        EXPECT_EQ(placement.opensAbove, c.above) << c.anchor.y();
        EXPECT_EQ(placement.topLeft.y(), c.y) << c.anchor.y();
    }
}

TEST(ZentoCreditsViewsTests, PopoverButtonsCallTheStoreAndRefreshingDisablesOnlyRefresh) {
    auto store = signedInStore();
    ZentoCreditsWalletPopover popover(store, kCreditsAccent, ZentoLanguage::tr);
    zentotest::showAndWait(popover);
    EXPECT_TRUE(popover.signedInLayout().isVisible());
    // The credit amount follows the popover's language and uses a decimal comma in Turkish, while
    // the dollar amount keeps its decimal point.
    EXPECT_EQ(popover.balance().amountLabel().text(), "12,5 kr");
    EXPECT_EQ(popover.balance().dollarLabel().text(), "≈ $12.50");
    EXPECT_FALSE(popover.errorBanner().isVisible());

    QTest::mouseClick(&popover.topUpButton(), Qt::LeftButton, {}, popover.topUpButton().rect().center());
    ASSERT_EQ(store->portalPages.size(), 1u);
    // The popover passes its own language along with the page, so the portal can be opened in the
    // language the user is reading.
    EXPECT_EQ(store->portalPages[0].second, ZentoLanguage::tr);

    // The checks that follow do not run the event loop, so the popover has to take over store
    // changes before update() returns. A refresh in progress blocks a second refresh but must
    // leave signing out and topping up usable.
    store->update([](auto& v) {
        v.isRefreshing = true;
        v.lastError = "Gateway unreachable";
    });
    EXPECT_FALSE(popover.refreshButton().isEnabled());
    EXPECT_FALSE(popover.headerRefreshButton().isEnabled());
    EXPECT_TRUE(popover.headerRefreshButton().isSpinning());
    EXPECT_TRUE(popover.signOutButton().isEnabled());
    EXPECT_TRUE(popover.topUpButton().isEnabled());
    EXPECT_TRUE(popover.errorBanner().isVisible());
    EXPECT_EQ(popover.errorBanner().message(), "Gateway unreachable");

    // The signed-in flag stays true while the profile goes away. The flag alone must not select
    // the signed-in layout, which would have no balance to show.
    store->update([](auto& v) { v.isSignedIn = true;
        v.profile.reset(); });
    EXPECT_TRUE(popover.signedOutLayout().isVisible()) << "no profile yet: the signed-out layout";
}

TEST(ZentoCreditsViewsTests, SignOutFinishesAfterThePopoverIsGone) {
    auto store = signedInStore();
    auto popover = std::make_unique<ZentoCreditsWalletPopover>(store, kCreditsAccent, ZentoLanguage::en);
    popover->signOutButton().click();
    // Destroys the popover before the event loop has run again. The pending sign-out must
    // therefore work on the store and not reach back into the widget that started it.
    popover.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->values.isSignedIn; }));
    EXPECT_EQ(store->signOutCalls, 1);
}

// --- Budget editor -------------------------------------------------------------------------

struct EditorFixture {
    // Members are initialised in declaration order, and the editor's initialiser uses the store,
    // so the store has to stay first.
    std::shared_ptr<FakeCreditsStore> store = signedInStore();
    std::unique_ptr<ZentoAppBudgetEditorBlock> editor =
        std::make_unique<ZentoAppBudgetEditorBlock>(store, ZentoLanguage::en);

    // Leaves the editor shown and expanded, which is where the tests begin. A test that calls
    // toggleExpanded() once more closes it.
    EditorFixture() {
        zentotest::showAndWait(*editor);
        editor->toggleExpanded();
    }
    void enter(const QString& daily, const QString& monthly) {
        typeIntoField(editor->dailyField(), daily);
        typeIntoField(editor->monthlyField(), monthly);
    }
};

TEST(ZentoBudgetEditorBlockTests, SavesTheParsedCapsForTheCurrentApplication) {
    EditorFixture f;
    // The decimal comma and the grouping space are both accepted in the English editor: "12,5" is
    // read as 12.5 and "1 000" as 1000.
    f.enter("12,5", "1 000");
    f.editor->saveButton().click();
    // The notice marks the end of a successful save. By then the store must have been refreshed
    // once, the saving flag lowered and no error left behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.editor->uiState().savedNotice.has_value(); }));
    ASSERT_EQ(f.store->savedCaps.size(), 1u);
    EXPECT_EQ(f.store->savedCaps[0].app, "ZentoQuarn");
    EXPECT_EQ(f.store->savedCaps[0].daily, 12.5);
    EXPECT_EQ(f.store->savedCaps[0].monthly, 1000);
    EXPECT_EQ(f.store->refreshCalls, 1);
    EXPECT_FALSE(f.store->values.isSavingBudget);
    EXPECT_FALSE(f.store->values.lastError);
    EXPECT_EQ(f.editor->messageLabel().text(), "App limits updated.");
    EXPECT_TRUE(f.editor->messageLabel().isVisible());
}

TEST(ZentoBudgetEditorBlockTests, InvalidInputIsRejectedWithoutACall) {
    EditorFixture f;
    // One pair fails because "abc" is not a number, the other because -1 is negative. The limits
    // are validated together, so one bad field stops the whole save.
    for (const auto& [daily, monthly] : {std::pair{"abc", "5"}, std::pair{"-1", ""}}) {
        f.enter(daily, monthly);
        f.editor->saveButton().click();
        // Gives a save that was started by mistake the chance to run, so the empty savedCaps after
        // the loop means something.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.editor->uiState().validationError,
                  "Enter valid non-negative numbers (or leave blank for unlimited).");
        EXPECT_FALSE(f.editor->uiState().savedNotice);
        EXPECT_EQ(f.editor->dailyField().text(), daily) << "the typed text stays";
    }
    EXPECT_TRUE(f.store->savedCaps.empty());
    EXPECT_FALSE(f.store->values.isSavingBudget);
}

TEST(ZentoBudgetEditorBlockTests, AFailedSaveGoesToTheStoreErrorOnly) {
    EditorFixture f;
    f.store->saveFailure = "Not signed in";
    f.enter("5", "");
    f.editor->saveButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.store->values.lastError.has_value(); }));
    EXPECT_EQ(f.store->values.lastError, "Not signed in");
    // The error can appear before the save has finished its last step, so pending events are run
    // before the saving flag is checked. After a failure there is no refresh and no notice, and
    // the typed text stays for another try.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.store->values.isSavingBudget);
    EXPECT_FALSE(f.editor->uiState().savedNotice);
    EXPECT_EQ(f.store->refreshCalls, 0);
    EXPECT_EQ(f.editor->dailyField().text(), "5");
}

// The other failure test injects plain text; this one injects a typed error, which the editor has
// to put into words itself. The expected text is describe() in the editor's language, and not
// what(), which is English.
TEST(ZentoBudgetEditorBlockTests, AFailedSaveIsDescribedInTheEditorsLanguage) {
    const zentokit::ZentoCreditsError failure = zentokit::ZentoCreditsError::notSignedIn();
    for (const ZentoLanguage language : {ZentoLanguage::en, ZentoLanguage::tr}) {
        auto store = signedInStore();
        store->saveError = failure;
        ZentoAppBudgetEditorBlock editor(store, language);
        zentotest::showAndWait(editor);
        editor.toggleExpanded();
        typeIntoField(editor.dailyField(), "5");
        editor.saveButton().click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->values.lastError.has_value(); }));
        EXPECT_EQ(*store->values.lastError, failure.describe(language));
        // In English the two texts may well be the same, so the inequality is checked for Turkish
        // alone.
        if (language == ZentoLanguage::tr) {
            EXPECT_NE(*store->values.lastError, failure.what()) << "not the English text of the log";
        }
    }
}

TEST(ZentoBudgetEditorBlockTests, TwoFastSavesMakeOneCall) {
    EditorFixture f;
    f.enter("5", "50");
    // Both calls run before the event loop gets a turn, so the second finds the first still in
    // progress and must be dropped, not queued.
    f.editor->saveCaps();
    f.editor->saveCaps();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.editor->uiState().savedNotice.has_value(); }));
    // The notice may come from the first save while a second is still on its way. The short extra
    // wait would let that one show up in savedCaps.
    QTest::qWait(20);
    EXPECT_EQ(f.store->savedCaps.size(), 1u);
}

TEST(ZentoBudgetEditorBlockTests, ASaveCompletesAfterTheBlockIsDestroyed) {
    EditorFixture f;
    f.enter("5", "");
    f.editor->saveButton().click();
    // The save is still pending when the block goes away. Waiting for both the refresh and the
    // lowered flag proves the steps after the save also run without the block; a flag left raised
    // would keep the store marked as saving.
    f.editor.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.store->refreshCalls == 1 && !f.store->values.isSavingBudget; }));
    EXPECT_EQ(f.store->savedCaps.size(), 1u);
}

TEST(ZentoBudgetEditorBlockTests, OpeningFillsTheFieldsAndClearEmptiesThem) {
    EditorFixture f;
    EXPECT_FALSE(f.editor->clearButton().isVisible()) << "no budget, no clear button";
    // The fixture opened the editor, so this closes it. The budget then arrives while it is
    // closed, and reopening has to load it.
    f.editor->toggleExpanded();
    ZentoAppBudgetStatus stored;
    stored.dailyLimitCredits = 12.5;
    f.store->update([&](auto& v) { v.currentAppBudget = stored; });
    typeIntoField(f.editor->monthlyField(), "77");
    f.editor->toggleExpanded();
    // A stored limit is written with two decimals, 12.5 as "12.50". The monthly limit is not set,
    // so its field becomes empty and the typed 77 is lost.
    EXPECT_EQ(f.editor->dailyField().text(), "12.50");
    EXPECT_EQ(f.editor->monthlyField().text(), "") << "reopening replaces typed text";
    EXPECT_TRUE(f.editor->clearButton().isVisible());

    // Clearing goes through the store's delete call and not through a save with blank fields. It
    // ends with its own notice and empties the fields.
    f.editor->clearButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.editor->uiState().savedNotice.has_value(); }));
    EXPECT_EQ(f.store->deleteCalls, 1);
    EXPECT_EQ(f.editor->uiState().savedNotice, "Caps removed.");
    EXPECT_EQ(f.editor->dailyField().text(), "");
    EXPECT_FALSE(f.editor->uiState().validationError);
}

// --- Sign-in block ---------------------------------------------------------------------------

TEST(ZentoCreditsAuthBlockTests, CopyAndOpenTheDeviceCode) {
    auto store = std::make_shared<FakeCreditsStore>();
    ZentoCreditsAuthBlock block(store, kCreditsAccent, ZentoLanguage::en, true);
    zentotest::showAndWait(block);
    EXPECT_FALSE(block.otherOptions().isVisible());
    block.otherOptionsDisclosure().click();
    EXPECT_TRUE(block.otherOptions().isVisible());
    block.deviceCodeButton().click();
    EXPECT_EQ(store->deviceCalls, 1);
    // The button is disabled as soon as the request is made, so a second click cannot start
    // another device sign-in.
    EXPECT_FALSE(block.deviceCodeButton().isEnabled());

    ZentoDeviceSignInStart start;
    start.userCode = "WXYZ-1234";
    start.verificationURI = "https://kelvane.com/device";
    start.verificationURIComplete = "https://kelvane.com/device?code=WXYZ-1234";
    // The code arrives later than the click, through the store. Setting the pending sign-in is
    // what opens the device panel and starts the waiting message.
    store->update([&](auto& v) { v.pendingDeviceSignIn = start; });
    EXPECT_TRUE(block.devicePanel().isVisible());
    EXPECT_EQ(block.userCodeLabel().text(), "WXYZ-1234");
    EXPECT_EQ(block.userCodeLabel().textColour(), kCreditsAccent);
    EXPECT_EQ(block.progressLabel().text(), "Waiting for device approval in browser…");

    // A known old value in the clipboard makes sure the next check sees text written by the copy
    // button.
    QApplication::clipboard()->setText("stale");
    block.copyButton().click();
    EXPECT_EQ(QApplication::clipboard()->text(), "WXYZ-1234");
    EXPECT_EQ(block.copyButton().text(), "Copied");

    block.openDeviceButton().click();
    ASSERT_EQ(store->openedPages.size(), 1u);
    // When both addresses are present, the complete one is opened, because it already carries the
    // user code.
    EXPECT_EQ(store->openedPages[0], start.verificationURIComplete);

    // Both addresses are replaced, since a usable plain one could still serve as a fallback. With
    // neither acceptable, the open button disappears.
    start.verificationURIComplete = "javascript:alert(1)";
    start.verificationURI = "file:///etc/passwd";
    store->update([&](auto& v) { v.pendingDeviceSignIn = start; });
    EXPECT_FALSE(block.openDeviceButton().isVisible());
    // Calls the action directly, past the hidden button, to show that the scheme is checked in the
    // action as well. The count stays at the one page opened earlier.
    block.openDevicePage();
    EXPECT_EQ(store->openedPages.size(), 1u) << "no other scheme is handed to the desktop";

    block.cancelButton().click();
    EXPECT_EQ(store->cancelCalls, 1);
    EXPECT_FALSE(block.progressRow().isVisible());
}

TEST(ZentoCreditsAuthBlockTests, ConnectionCodeSaveClosesTheDisclosures) {
    auto store = std::make_shared<FakeCreditsStore>();
    store->values.isSignedIn = true;
    ZentoCreditsAuthBlock block(store, kCreditsAccent, ZentoLanguage::en, false);
    zentotest::showAndWait(block);
    EXPECT_TRUE(block.reconnectDisclosure().isVisible());
    EXPECT_FALSE(block.authButtons().isVisible());
    // The code field sits behind three steps, and each click here reveals the control the next one
    // needs: reconnect, other options, connection code.
    block.reconnectDisclosure().click();
    block.otherOptionsDisclosure().click();
    block.connectionCodeButton().click();
    ASSERT_TRUE(block.manualTokenRow().isVisible());
    EXPECT_EQ(block.manualTokenField().echoMode(), QLineEdit::Password);

    // Blanks alone do not count as a code, so saving stays disabled. The check ignores surrounding
    // blanks, yet the text handed to the store keeps them.
    typeIntoField(block.manualTokenField(), "   ");
    EXPECT_FALSE(block.saveButton().isEnabled());
    typeIntoField(block.manualTokenField(), " kvl_secret ");
    ASSERT_TRUE(block.saveButton().isEnabled());
    block.saveButton().click();
    // A successful sign-in closes the three disclosures and empties the field, so the code does
    // not linger in the widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block.uiState().showReconnectOptions; }));
    ASSERT_EQ(store->manualTokens.size(), 1u);
    EXPECT_EQ(store->manualTokens[0], " kvl_secret ") << "as typed: the store trims";
    EXPECT_FALSE(block.uiState().showOtherOptions);
    EXPECT_FALSE(block.uiState().showManualToken);
    EXPECT_EQ(block.manualTokenField().text(), "");

    // A code that does not sign in leaves everything open with the text.
    store->manualTokenSignsIn = false;
    // The earlier success closed the disclosures, so the same three clicks are needed again.
    block.reconnectDisclosure().click();
    block.otherOptionsDisclosure().click();
    block.connectionCodeButton().click();
    typeIntoField(block.manualTokenField(), "wrong");
    block.saveButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->manualTokens.size() == 2; }));
    // The token is recorded before the outcome has necessarily reached the block. The pause gives
    // a wrong close or clear time to happen before the state is checked.
    QTest::qWait(20);
    EXPECT_TRUE(block.uiState().showManualToken);
    EXPECT_EQ(block.manualTokenField().text(), "wrong");
}

// --- Credits section ---------------------------------------------------------------------------

TEST(ZentoCreditsAndBudgetSectionTests, LayoutsRefreshAndEditorToggle) {
    auto store = signedInStore();
    ZentoCreditsAndBudgetSection section(store, false, kCreditsAccent, ZentoLanguage::en);
    section.resize(560, 300);
    zentotest::showAndWait(section);
    EXPECT_TRUE(section.refreshButton().isVisible());
    EXPECT_FALSE(section.statusPill().isVisible());
    EXPECT_EQ(section.balance().amountLabel().text(), "12.5 cr");
    EXPECT_FALSE(section.budgetSummary().isVisible()) << "no warnings, no budget";
    EXPECT_TRUE(section.editorToggle().isVisible());
    EXPECT_FALSE(section.budgetEditor().isVisible());

    // Counts the signal over one opening and one closing, so the expected total of 2 means one
    // signal per click with no repeats.
    QSignalSpy toggled(&section, &ZentoCreditsAndBudgetSection::showBudgetEditorChanged);
    section.editorToggle().click();
    EXPECT_TRUE(section.budgetEditor().isVisible());
    EXPECT_EQ(section.editorToggle().chevronName(), "chevron.down");
    section.editorToggle().click();
    EXPECT_FALSE(section.budgetEditor().isVisible());
    EXPECT_EQ(toggled.count(), 2);

    store->update([](auto& v) { v.isRefreshing = true; });
    EXPECT_FALSE(section.refreshButton().isEnabled());
    EXPECT_TRUE(section.refreshButton().isSpinning());
    EXPECT_TRUE(section.signOutButton().isEnabled());
    EXPECT_TRUE(section.topUpButton().isEnabled());

    store->update([](auto& v) {
        v.isSignedIn = false;
        v.profile.reset();
    });
    EXPECT_TRUE(section.statusPill().isVisible());
    EXPECT_EQ(section.statusPill().text(), "Not connected");
    EXPECT_FALSE(section.refreshButton().isVisible());
    EXPECT_TRUE(section.signedOutLayout().isVisible());
    EXPECT_TRUE(section.authBlock().isVisible());

    // Changes the language of a section already on screen: the labels must be rewritten in place,
    // without a store change to trigger it.
    section.setLanguage(ZentoLanguage::tr);
    EXPECT_EQ(section.statusPill().text(), "Bağlı değil");
}

TEST(ZentoCreditsAndBudgetSectionTests, ReopeningTheSpendingLimitsShowsAClosedEmptyEditor) {
    auto store = signedInStore();
    ZentoCreditsAndBudgetSection section(store, false, kCreditsAccent, ZentoLanguage::en);
    section.resize(560, 400);
    zentotest::showAndWait(section);
    section.editorToggle().click();
    // Two levels are open here: the section's toggle shows the editor block, and the block's own
    // toggle opens its panel with the fields.
    section.budgetEditor().toggleExpanded();
    typeIntoField(section.budgetEditor().dailyField(), "42");
    ASSERT_TRUE(section.budgetEditor().panel().isVisible());

    // Two clicks hide and show the block again. Hiding it must drop the unsaved 42 and collapse
    // the panel, otherwise old input would reappear as if it were a stored limit.
    section.editorToggle().click();
    section.editorToggle().click();
    EXPECT_TRUE(section.budgetEditor().isVisible());
    EXPECT_FALSE(section.budgetEditor().uiState().isExpanded);
    EXPECT_FALSE(section.budgetEditor().panel().isVisible());
    EXPECT_EQ(section.budgetEditor().dailyField().text(), "");
}

// --- Progress bar ----------------------------------------------------------------------------

TEST(ZentoCompactProgressBarTests, FillWidthsOnA200PointBar) {
    // The fill is the ratio times the width, limited to the bar. 0.5 gives 100, and 1.7 would give
    // 340 but stops at 200. A tiny positive ratio is raised to 4 so that it stays visible: 0.001
    // would be 0.2. Zero, negative and NaN ratios give no fill.
    EXPECT_EQ(ZentoCompactProgressBar::fillWidth(0, 200), 0);
    EXPECT_EQ(ZentoCompactProgressBar::fillWidth(-1, 200), 0);
    EXPECT_EQ(ZentoCompactProgressBar::fillWidth(0.001, 200), 4);
    EXPECT_EQ(ZentoCompactProgressBar::fillWidth(0.5, 200), 100);
    EXPECT_EQ(ZentoCompactProgressBar::fillWidth(1.7, 200), 200);
    EXPECT_EQ(ZentoCompactProgressBar::fillWidth(std::numeric_limits<double>::quiet_NaN(), 200), 0);

    const double ratios[] = {0, 0.001, 0.5, 1.7, std::numeric_limits<double>::quiet_NaN()};
    zentotest::BlackStage stage;
    // Five bars at a step of 10, each 5 high, end at 40 + 5 = 45, the height of the stage.
    stage.resize(200, 45);
    int y = 0;
    for (double ratio : ratios) {
        auto* bar = new ZentoCompactProgressBar(ratio, toQColor(ZentoGlassTokens::success()), &stage);
        // Asks for a height of 20 on purpose; the bar has to hold on to its own 5, or it would
        // overlap the next one.
        bar->setGeometry(0, y, 200, 20);
        EXPECT_EQ(bar->height(), 5) << "always 5 points high";
        y += 10;
    }
    zentotest::showAndWait(stage);
    const QImage image = zentotest::grabImage(stage);
    const QColor track(25, 25, 25);
    const QColor fill = toQColor(ZentoGlassTokens::success());
    // Bar n starts at row 10n, so row 10n + 2 runs through its middle. The columns stay a few
    // pixels away from the end of the fill: 97 and 103 lie on either side of 100, where edge
    // smoothing could blur the colour.
    zentotest::expectPixelNear(image, 100, 2, track);       // 0: track only
    zentotest::expectPixelNear(image, 2, 12, fill, 12);     // 0.001: a 4-point sliver
    zentotest::expectPixelNear(image, 8, 12, track);
    zentotest::expectPixelNear(image, 97, 22, fill);        // 0.5: half
    zentotest::expectPixelNear(image, 103, 22, track);
    zentotest::expectPixelNear(image, 196, 32, fill);       // 1.7: full, never wider
    zentotest::expectPixelNear(image, 2, 42, track);        // NaN: track only
    zentotest::expectPixelNear(image, 100, 42, track);
    zentotest::expectMatchesGolden(image, "compact-progress-bars");
}

// --- The kit's store through its adapter -------------------------------------------------------

TEST(ZentoCreditsAccountStoreAdapterTests, ReportsChangesOnceAfterTheyAreStored) {
    zentotest::TempDir account;
    auto manager = std::make_shared<ZentoCreditsAccountManager>(account.path(), std::nullopt,
                                                                std::string("http://127.0.0.1:9"));
    ZentoCreditsAccountStore store(manager);
    // The adapter works on this store and not on a copy, as the writes at the end show, so it is
    // declared after the store and destroyed before it.
    ZentoCreditsAccountStoreAdapter adapter(store);
    std::optional<ZentoCreditsSnapshot> seen;
    int changes = 0;
    QObject::connect(&adapter, &ZentoCreditsStoreAdapter::changed, [&] {
        ++changes;
        // Takes the snapshot inside the handler, so the later checks show what a listener sees at
        // the moment of the signal: the new values, already stored.
        seen = adapter.snapshot();
    });

    ZentoCreditAccountProfile profile;
    profile.availableMicros = 0;
    profile.creditUnitMicros = 1'000'000;
    // Three separate assignments that must be merged into one signal. No events run in between, so
    // the count is still 0 right after them.
    store.isSignedIn = true;
    store.profile = profile;
    store.lastError = std::string("Gateway unreachable");
    EXPECT_EQ(changes, 0) << "never inside the store's announcement";
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }));
    // Runs what is left in the queue after the first signal, so that an extra one per assignment
    // would push the count past 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->hasAccount());
    EXPECT_EQ(seen->lastError, "Gateway unreachable");
    EXPECT_EQ(seen->healthStatus, ZentoCreditsHealthStatus::critical) << "nothing available";
    EXPECT_FALSE(seen->currentAppName.empty());

    // The opposite direction: setters on the adapter write through to the store at once, and
    // nullopt clears the error.
    adapter.setSavingBudget(true);
    EXPECT_TRUE(store.isSavingBudget.get());
    adapter.setLastError(std::nullopt);
    EXPECT_FALSE(store.lastError.get());
}

} // namespace
} // namespace zentokit
