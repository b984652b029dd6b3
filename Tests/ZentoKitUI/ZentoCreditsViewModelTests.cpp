/*
 * Checks the display models of the credits interface as plain values, without creating a widget or
 * contacting a server. Each test fills a store snapshot, and where needed a small UI state, by
 * hand and passes it with a language to a model's static function, which returns finished texts,
 * colours and visibility flags. A changed snapshot therefore needs a new call before the change
 * shows. The cases run from the pill through the popover, settings section and budget summary to
 * the sign-in block and the budget editor.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/UI/IHostLocalizer.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

namespace zentokit {
namespace {

using T = ZentoGlassTokens;
const ZentoLanguage en = ZentoLanguage::en;
const ZentoLanguage tr = ZentoLanguage::tr;

// With the default unit, 12'500'000 micros stand for 12.5 credits. Pass std::nullopt as the email
// for an account without an address.
ZentoCreditAccountProfile profile(std::int64_t available, std::int64_t unit = 1'000'000,
                                  std::optional<std::string> email = "ada@example.com") {
    ZentoCreditAccountProfile p;
    p.availableMicros = available;
    p.creditUnitMicros = unit;
    p.email = std::move(email);
    return p;
}

// Sets both the signed-in flag and the profile, because the models use their signed-in layout only
// when both are present. The health status is handed over as given and is not worked out from the
// balance.
ZentoCreditsSnapshot signedIn(ZentoCreditAccountProfile p,
                              ZentoCreditsHealthStatus health = ZentoCreditsHealthStatus::healthy) {
    ZentoCreditsSnapshot s;
    s.isSignedIn = true;
    s.profile = std::move(p);
    s.healthStatus = health;
    s.currentAppName = "ZentoQuarn";
    return s;
}

ZentoBudgetWarning warning(std::string severity, std::string message) {
    return {"daily", std::move(severity), std::nullopt, std::move(message)};
}

// Expected texts are built from the same host the models use, so a changed host does not break
// them.
const std::string kPortalHost = ZentoCreditsAccountManager::portalHost();

// --- Pill ---------------------------------------------------------------------

TEST(ZentoCreditsPillModelTests, SignedOutAndSignedInWithoutProfileInvite) {
    ZentoCreditsSnapshot out;
    ZentoCreditsSnapshot loading;
    loading.isSignedIn = true;
    // The second snapshot is signed in but has no profile yet. It must give the same neutral
    // invitation as the signed-out one, since there is no balance to show.
    for (const auto& store : {out, loading}) {
        const auto m = ZentoCreditsPillModel::of(store, en);
        EXPECT_EQ(m.label, "Credits");
        EXPECT_EQ(m.dotColour, T::textMuted());
        EXPECT_EQ(m.borderColour, T::borderSubtle());
        EXPECT_EQ(m.symbolName, "");
        EXPECT_EQ(m.tooltip, "Connect your " + kPortalHost + " shared credits wallet");
    }
    EXPECT_EQ(ZentoCreditsPillModel::of(out, tr).label, "Kredi");
    EXPECT_EQ(ZentoCreditsPillModel::of(out, tr).tooltip, kPortalHost + " ortak kredi cüzdanınızı bağlayın");
}

TEST(ZentoCreditsPillModelTests, LabelDividesByTheCreditUnit) {
    EXPECT_EQ(ZentoCreditsPillModel::of(signedIn(profile(12'500'000)), en).label, "12.5 cr");
    // A unit of 0 must not cause a division by zero: the micros are then shown undivided, as if
    // the unit were 1.
    EXPECT_EQ(ZentoCreditsPillModel::of(signedIn(profile(12'500'000, 0)), en).label, "12,500,000 cr");
    EXPECT_EQ(ZentoCreditsPillModel::of(signedIn(profile(12'500'000)), tr).label, "12,5 kr");
}

TEST(ZentoCreditsPillModelTests, WarningSymbolAndHealthColours) {
    // The low-balance flag alone brings up the warning symbol. The dot keeps the success colour
    // because it follows the health status, which is still healthy here.
    auto low = profile(12'500'000);
    low.lowBalance = true;
    const auto lowModel = ZentoCreditsPillModel::of(signedIn(low), en);
    EXPECT_EQ(lowModel.symbolName, "exclamationmark.triangle.fill");
    EXPECT_EQ(lowModel.symbolColour, T::warning());
    EXPECT_EQ(lowModel.dotColour, T::success());

    const auto warn = ZentoCreditsPillModel::of(signedIn(profile(5), ZentoCreditsHealthStatus::warning), en);
    EXPECT_EQ(warn.borderColour, T::warning().withOpacity(0.55));

    // A critical status shows the symbol although this test does not set the low-balance flag, and
    // turns it from the warning to the danger colour. The border is also stronger, with opacity
    // 0.65 against 0.55 for a warning.
    const auto critical = ZentoCreditsPillModel::of(signedIn(profile(0), ZentoCreditsHealthStatus::critical), en);
    EXPECT_EQ(critical.dotColour, T::danger());
    EXPECT_EQ(critical.symbolName, "exclamationmark.triangle.fill");
    EXPECT_EQ(critical.symbolColour, T::danger());
    EXPECT_EQ(critical.borderColour, T::danger().withOpacity(0.65));
}

TEST(ZentoCreditsPillModelTests, TooltipNamesTheAccountAndOnlyTheFirstWarning) {
    auto store = signedIn(profile(12'500'000));
    EXPECT_EQ(ZentoCreditsPillModel::of(store, en).tooltip, "12.5 cr · ada@example.com");
    // List order decides which message is shown, not severity: the critical entry comes second and
    // stays out of the tooltip.
    store.budgetWarnings = {warning("warning", "80% of the daily cap used"), warning("critical", "second")};
    EXPECT_EQ(ZentoCreditsPillModel::of(store, en).tooltip, "12.5 cr · ada@example.com — 80% of the daily cap used");
    // Without an email the portal host takes its place after the amount.
    const auto anonymous = signedIn(profile(12'500'000, 1'000'000, std::nullopt));
    EXPECT_EQ(ZentoCreditsPillModel::of(anonymous, en).tooltip, "12.5 cr · " + kPortalHost);
}

// --- Popover and section ---------------------------------------------------------

TEST(ZentoCreditsPopoverModelTests, BalanceHeldAndDollarTexts) {
    auto p = profile(12'500'000);
    // Held micros are divided by the same unit: 2'000'000 / 1'000'000 reads as 2. When nothing is
    // held, the text is empty rather than a zero.
    p.heldMicros = 2'000'000;
    const auto m = ZentoCreditsPopoverModel::of(signedIn(p), en);
    ASSERT_TRUE(m.signedInLayout);
    EXPECT_EQ(m.balance.amountText, "12.5 cr");
    // One credit is shown as one dollar, always with two decimals, while the credit amount drops
    // its trailing zero.
    EXPECT_EQ(m.balance.dollarText, "≈ $12.50");
    EXPECT_EQ(m.balance.email, "ada@example.com");
    EXPECT_EQ(m.balance.heldText, "· Held: 2");

    const auto none = ZentoCreditsPopoverModel::of(signedIn(profile(12'500'000, 1'000'000, std::nullopt)), en);
    EXPECT_EQ(none.balance.email, "");
    EXPECT_EQ(none.balance.heldText, "");

    // A balance of -4 credits is shown as zero in both texts, so no minus sign reaches the user.
    const auto negative = ZentoCreditsPopoverModel::of(signedIn(profile(-4'000'000)), en);
    EXPECT_EQ(negative.balance.amountText, "0 cr");
    EXPECT_EQ(negative.balance.dollarText, "≈ $0.00");
}

TEST(ZentoCreditsPopoverModelTests, SignedInWithoutProfileIsTheSignedOutLayout) {
    ZentoCreditsSnapshot loading;
    loading.isSignedIn = true;
    const auto popover = ZentoCreditsPopoverModel::of(loading, en);
    EXPECT_FALSE(popover.signedInLayout);
    EXPECT_NE(popover.invitation.find("Connect your " + kPortalHost + " account once"), std::string::npos);
    const auto section = ZentoCreditsSectionModel::of(loading, false, en);
    EXPECT_FALSE(section.signedInLayout);
    EXPECT_TRUE(section.showsRefreshButton) << "the header follows isSignedIn alone";
    EXPECT_FALSE(ZentoCreditsSectionModel::of(ZentoCreditsSnapshot{}, false, en).showsRefreshButton);
}

TEST(ZentoCreditsPopoverModelTests, RefreshingDisablesOnlyTheRefreshControls) {
    auto store = signedIn(profile(1'000'000));
    // The balance stays on display during a refresh; what changes here is that the refresh control
    // is disabled and the popover reports the activity.
    store.isRefreshing = true;
    const auto popover = ZentoCreditsPopoverModel::of(store, en);
    EXPECT_TRUE(popover.isRefreshing);
    EXPECT_FALSE(popover.refreshEnabled);
    const auto section = ZentoCreditsSectionModel::of(store, false, en);
    EXPECT_FALSE(section.refreshEnabled);
}

TEST(ZentoCreditsPopoverModelTests, ErrorBannerOnlyForANonEmptyError) {
    auto store = signedIn(profile(1'000'000));
    // An error that is set but empty counts as no error, so the models test the text and not only
    // its presence.
    store.lastError = "";
    EXPECT_FALSE(ZentoCreditsPopoverModel::of(store, en).errorText);
    EXPECT_FALSE(ZentoCreditsSectionModel::of(store, false, en).errorText);
    store.lastError = " ";
    EXPECT_EQ(ZentoCreditsPopoverModel::of(store, en).errorText, " ") << "not trimmed";
}

TEST(ZentoCreditsPopoverModelTests, TurkishLabelsKeepTheDollarPoint) {
    const auto popover = ZentoCreditsPopoverModel::of(signedIn(profile(12'500'000)), tr);
    EXPECT_EQ(popover.title, "Kelvane Kredisi");
    EXPECT_EQ(popover.topUpText, "Kredi Yükle ↗");
    EXPECT_EQ(popover.portalText, "Portalda Yönet ↗");
    EXPECT_EQ(popover.signOutText, "Çıkış");
    EXPECT_EQ(popover.refreshText, "Yenile");
    EXPECT_EQ(popover.balance.amountText, "12,5 kr");
    EXPECT_EQ(popover.balance.dollarText, "≈ $12.50");
    // The second argument says whether the budget editor is open: true gives the downward chevron,
    // false the one pointing right.
    const auto section = ZentoCreditsSectionModel::of(signedIn(profile(12'500'000)), true, tr);
    EXPECT_EQ(section.title, "1. Kelvane Hesabı (En Kolay Yol)");
    EXPECT_EQ(section.spendingText, "Harcama Özeti ↗");
    EXPECT_EQ(section.editorChevron, "chevron.down");
}

TEST(ZentoCreditsPopoverModelTests, HostTranslationsReplaceTheBuiltAmounts) {
    // The lookup key is the finished text with its amount, so this translation matches 12.5
    // credits only. Returning std::nullopt leaves the built-in text in place.
    struct Localizer : IHostLocalizer {
        std::optional<std::string> lookUp(const std::string& key) const override {
            if (key == "≈ $12.50") {
                return "≈ 12,50 $";
            }
            return std::nullopt;
        }
    };
    IHostLocalizer::install(std::make_shared<Localizer>());
    const auto m = ZentoCreditsBalanceModel::of(profile(12'500'000), en);
    // The localizer is shared by the whole process, so it is removed before the checks and cannot
    // reach later tests. The model already holds its translated text by then, and the last
    // expectation shows that a new model is back to the built-in one.
    IHostLocalizer::install(nullptr);
    EXPECT_EQ(m.dollarText, "≈ 12,50 $");
    EXPECT_EQ(ZentoCreditsBalanceModel::of(profile(12'500'000), en).dollarText, "≈ $12.50");
}

TEST(ZentoCreditsSectionModelTests, BudgetSummaryRuleAndToggle) {
    auto store = signedIn(profile(1'000'000));
    const auto bare = ZentoCreditsSectionModel::of(store, false, en);
    EXPECT_FALSE(bare.showsBudgetSummary);
    EXPECT_EQ(bare.editorChevron, "chevron.right");
    EXPECT_EQ(bare.editorToggleText, "Spending limits & low-balance alerts");
    EXPECT_EQ(bare.balance.heldText, "") << "the section shows no held amount";

    // Either a warning or a budget record is enough to show the summary. The warnings are cleared
    // before the second case so that the empty budget record has to bring it up by itself.
    store.budgetWarnings = {warning("info", "Heads up")};
    EXPECT_TRUE(ZentoCreditsSectionModel::of(store, false, en).showsBudgetSummary);
    store.budgetWarnings.clear();
    store.currentAppBudget = ZentoAppBudgetStatus{};
    EXPECT_TRUE(ZentoCreditsSectionModel::of(store, true, en).showsBudgetSummary);
}

// --- Budget summary -------------------------------------------------------------

ZentoAppBudgetStatus budget(std::optional<double> dailyCap, double spentToday, std::optional<double> dailyRatio = {}) {
    // The ratio is passed apart from the cap and the spending, so a test can make them disagree.
    // No monthly cap is set, which is why the second row reads 0.25 cr with no cap throughout.
    ZentoAppBudgetStatus b;
    b.dailyLimitCredits = dailyCap;
    b.spentTodayCredits = spentToday;
    b.dailyRatio = dailyRatio;
    b.spentMonthCredits = 0.25;
    return b;
}

TEST(ZentoAppBudgetSummaryModelTests, UsageRows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a given ratio the share is spent / cap, so 2.5 / 10 reads 25%. A given ratio wins
    // even when it disagrees: 9 of 10 with ratio 0.5 reads 50% and keeps the success tint. A ratio
    // of 12.3 would be 1230% and is cut to 999%. A cap of zero or less counts as no cap, whatever
    // the ratio.
    const struct {
        const char* name;
        ZentoAppBudgetStatus budget;
        bool hasCap;
        const char* text;
        ZentoColor tint;
    } cases[] = {
        {"no cap", budget(std::nullopt, 0.25), false, "0.25 cr · No cap", T::success()},
        {"a quarter", budget(10, 2.5), true, "2.5 / 10 cr (25%)", T::success()},
        {"80 %", budget(10, 8), true, "8 / 10 cr (80%)", T::warning()},
        {"server ratio wins", budget(10, 9, 0.5), true, "9 / 10 cr (50%)", T::success()},
        {"999 % at most", budget(10, 123, 12.3), true, "123 / 10 cr (999%)", T::danger()},
        {"cap 0 is no cap", budget(0, 1, 0.5), false, "1 cr · No cap", T::success()},
        {"negative cap is no cap", budget(-5, 1, 0.5), false, "1 cr · No cap", T::success()},
        {"negative ratio reads 0 %", budget(10, 1, -0.4), true, "1 / 10 cr (0%)", T::success()},
        {"non-finite ratio reads 0 %", budget(10, 1, nan), true, "1 / 10 cr (0%)", T::success()},
    };
    for (const auto& c : cases) {
        const auto m = ZentoAppBudgetSummaryModel::of("ZentoQuarn", c.budget, {}, en);
        ASSERT_EQ(m.rows.size(), 2u) << c.name;
        EXPECT_EQ(m.rows[0].label, "Today");
        EXPECT_EQ(m.rows[0].hasCap, c.hasCap) << c.name;
        EXPECT_EQ(m.rows[0].valueText, c.text) << c.name;
        // The tint is compared only for rows with a cap; the colour given in the other table
        // entries is not checked.
        if (c.hasCap) {
            EXPECT_EQ(m.rows[0].tint, c.tint) << c.name;
        }
        EXPECT_EQ(m.rows[1].label, "This Month");
        EXPECT_EQ(m.rows[1].valueText, "0.25 cr · No cap");
        EXPECT_TRUE(m.warnings.empty()) << "no warnings, no list";
    }
    // Infinity reads as 0 and not as the 999 maximum, because non-finite input is handled before
    // the upper limit applies. 0.005 is half a percent and rounds up to 1.
    EXPECT_EQ(zentoBudgetPercentage(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(zentoBudgetPercentage(-1e300), 0);
    EXPECT_EQ(zentoBudgetPercentage(0.005), 1);
}

TEST(ZentoAppBudgetSummaryModelTests, ReachedCapIsDangerEvenBelowTheWarningRatio) {
    auto b = budget(10, 10, 1.0);
    b.exceeded = true;
    EXPECT_EQ(ZentoAppBudgetSummaryModel::of("A", b, {}, en).rows[0].tint, T::danger());
}

TEST(ZentoAppBudgetSummaryModelTests, BadgesFollowOnlyTheTwoFlags) {
    // The ratio stays at 0.1 throughout, far from any limit, so the badges can come only from the
    // flags set below.
    auto b = budget(10, 1, 0.1);
    EXPECT_EQ(ZentoAppBudgetSummaryModel::of("A", b, {}, en).badgeText, "");
    b.nearLimit = true;
    auto m = ZentoAppBudgetSummaryModel::of("A", b, {}, en);
    EXPECT_EQ(m.badgeText, "Near Cap");
    EXPECT_EQ(m.badgeColour, T::warning());
    // Both flags are now set, and the reached cap takes precedence over the near one.
    b.exceeded = true;
    m = ZentoAppBudgetSummaryModel::of("A", b, {}, en);
    EXPECT_EQ(m.badgeText, "Cap Reached");
    EXPECT_EQ(m.badgeColour, T::danger());
    EXPECT_EQ(ZentoAppBudgetSummaryModel::of("A", b, {}, tr).badgeText, "Limit Doldu");
}

TEST(ZentoAppBudgetSummaryModelTests, NoBudgetTitleAndWarnings) {
    // Severity is compared without regard to case, so the first two entries are critical. Anything
    // else, including an empty severity, gets the triangle and the warning colour instead of being
    // dropped.
    const std::vector<ZentoBudgetWarning> warnings = {warning("Critical", "Stop"), warning("CRITICAL", "Stop 2"),
                                                      warning("info", "Note"), warning("", "Empty")};
    const auto m = ZentoAppBudgetSummaryModel::of("ZentoQuarn", std::nullopt, warnings, en);
    EXPECT_EQ(m.title, "ZentoQuarn Spending");
    EXPECT_TRUE(m.rows.empty());
    EXPECT_EQ(m.noBudgetText, "No spending cap configured for ZentoQuarn yet.");
    ASSERT_EQ(m.warnings.size(), 4u);
    EXPECT_EQ(m.warnings[0].symbolName, "exclamationmark.octagon.fill");
    EXPECT_EQ(m.warnings[0].colour, T::danger());
    EXPECT_TRUE(m.warnings[1].isCritical);
    EXPECT_EQ(m.warnings[2].symbolName, "exclamationmark.triangle.fill");
    EXPECT_EQ(m.warnings[3].colour, T::warning());

    const auto turkish = ZentoAppBudgetSummaryModel::of("ZentoQuarn", budget(10, 2.5), {}, tr);
    EXPECT_EQ(turkish.title, "ZentoQuarn Harcaması");
    EXPECT_EQ(turkish.rows[0].label, "Bugün");
    EXPECT_EQ(turkish.rows[1].label, "Bu Ay");
    // Only the decimal mark and the unit change with the language; the percentage keeps its form.
    EXPECT_EQ(turkish.rows[0].valueText, "2,5 / 10 kr (25%)");
    EXPECT_EQ(ZentoAppBudgetSummaryModel::of("ZentoQuarn", std::nullopt, {}, tr).noBudgetText,
              "ZentoQuarn için henüz harcama limiti tanımlanmadı.");
}

// --- Sign-in block ------------------------------------------------------------------

ZentoDeviceSignInStart deviceStart(std::string complete, std::string plain) {
    // The first parameter is the address that already carries the code, the second the plain one.
    // Swapping them would compile, since both are strings.
    ZentoDeviceSignInStart start;
    start.userCode = "WXYZ-1234";
    start.verificationURI = std::move(plain);
    start.verificationURIComplete = std::move(complete);
    return start;
}

TEST(ZentoCreditsAuthModelTests, StateTable) {
    // One UI state serves the whole table, and flags set further down stay set for the cases after
    // them, so the order of the cases matters.
    ZentoCreditsAuthUIState ui;
    ZentoCreditsSnapshot out;
    auto m = ZentoCreditsAuthModel::of(out, ui, en);
    EXPECT_FALSE(m.showsReconnectDisclosure);
    EXPECT_TRUE(m.showsAuthButtons);
    EXPECT_TRUE(m.browserEnabled);
    EXPECT_FALSE(m.browserSpinner);
    EXPECT_FALSE(m.showsProgressRow);
    EXPECT_FALSE(m.showsDevicePanel);
    EXPECT_FALSE(m.showsOtherOptions);
    EXPECT_EQ(m.otherOptionsChevron, "chevron.right");

    // Browser sign-in, before and after the store has the connect page.
    ZentoCreditsSnapshot browser;
    // Signing in without a pending device start is taken as the browser way. The progress row
    // appears at once, while the connect link has to wait until the store holds its address.
    browser.isSigningIn = true;
    m = ZentoCreditsAuthModel::of(browser, ui, en);
    EXPECT_FALSE(m.browserEnabled);
    EXPECT_TRUE(m.browserSpinner);
    EXPECT_TRUE(m.showsProgressRow);
    EXPECT_EQ(m.progressText, "Complete sign-in in your browser…");
    EXPECT_FALSE(m.connectURL);
    EXPECT_FALSE(m.deviceCodeEnabled);
    browser.pendingConnectURL = "https://kelvane.com/baglan?state=1";
    EXPECT_EQ(ZentoCreditsAuthModel::of(browser, ui, en).connectURL, browser.pendingConnectURL);
    browser.pendingConnectURL = "file:///etc/passwd";
    EXPECT_FALSE(ZentoCreditsAuthModel::of(browser, ui, en).connectURL) << "only web pages are offered";

    // Device sign-in with its panel.
    ZentoCreditsSnapshot device;
    device.isSigningIn = true;
    // The pending device start, and not a separate mode flag, turns the same signing-in state into
    // the device way.
    device.pendingDeviceSignIn = deviceStart("https://kelvane.com/device?code=WXYZ", "https://kelvane.com/device");
    m = ZentoCreditsAuthModel::of(device, ui, en);
    EXPECT_FALSE(m.browserEnabled);
    EXPECT_FALSE(m.browserSpinner) << "the browser button keeps its symbol";
    EXPECT_TRUE(m.showsProgressRow);
    EXPECT_EQ(m.progressText, "Waiting for device approval in browser…");
    EXPECT_FALSE(m.connectURL);
    EXPECT_TRUE(m.showsDevicePanel);
    EXPECT_EQ(m.userCode, "WXYZ-1234");
    EXPECT_EQ(m.copyText, "Copy");

    // Device pending while not signing in: the panel alone.
    device.isSigningIn = false;
    m = ZentoCreditsAuthModel::of(device, ui, en);
    EXPECT_FALSE(m.showsProgressRow);
    EXPECT_TRUE(m.showsDevicePanel);

    // Signed in: behind "Switch Account".
    ZentoCreditsSnapshot in;
    // A signed-in user first sees only the disclosure; the sign-in buttons appear once the UI
    // state opens it.
    in.isSignedIn = true;
    m = ZentoCreditsAuthModel::of(in, ui, en);
    EXPECT_TRUE(m.showsReconnectDisclosure);
    EXPECT_EQ(m.reconnectText, "Switch Account");
    EXPECT_FALSE(m.showsAuthButtons);
    ui.showReconnectOptions = true;
    m = ZentoCreditsAuthModel::of(in, ui, en);
    EXPECT_TRUE(m.showsAuthButtons);
    EXPECT_EQ(m.reconnectChevron, "chevron.down");

    // The copied state lives in the UI state and not in the store, so the same device snapshot now
    // gives a different button text.
    ui.copiedCode = true;
    m = ZentoCreditsAuthModel::of(device, ui, tr);
    EXPECT_EQ(m.copyText, "Kopyalandı");
    EXPECT_EQ(m.cancelText, "İptal");
}

TEST(ZentoCreditsAuthModelTests, DevicePageIsTheFirstWebAddress) {
    // The address with the code is preferred and the plain one is the fallback. Both must be http
    // or https, so a script, file or share address is passed over, and with no web address left
    // the result is empty.
    EXPECT_EQ(zentoDevicePanelURL(deviceStart("https://a.test/x?c=1", "https://a.test/x")), "https://a.test/x?c=1");
    EXPECT_EQ(zentoDevicePanelURL(deviceStart("not a url", "http://a.test/x")), "http://a.test/x");
    EXPECT_EQ(zentoDevicePanelURL(deviceStart("javascript:alert(1)", "https://a.test/x")), "https://a.test/x");
    EXPECT_FALSE(zentoDevicePanelURL(deviceStart("file:///tmp/x", "smb://host/share")));
    EXPECT_FALSE(zentoDevicePanelURL(deviceStart("", "")));
}

TEST(ZentoCreditsAuthModelTests, ConnectionCodeRow) {
    ZentoCreditsAuthUIState ui;
    ui.showOtherOptions = true;
    ui.showManualToken = true;
    const std::string prefix(ZentoCreditsAccountManager::connectionCodePrefix);
    // Spaces, newlines and tabs alone must not enable saving, though the field is not empty.
    // Blanks around a real code, as pasting may leave them, do no harm.
    for (const char* blank : {"", "   ", " \n\t "}) {
        ui.manualTokenInput = blank;
        EXPECT_FALSE(ZentoCreditsAuthModel::of({}, ui, en).saveEnabled) << "'" << blank << "'";
    }
    ui.manualTokenInput = " kvl_abc ";
    const auto m = ZentoCreditsAuthModel::of({}, ui, en);
    EXPECT_TRUE(m.saveEnabled);
    EXPECT_TRUE(m.showsManualToken);
    EXPECT_TRUE(m.connectionCodeActive);
    EXPECT_EQ(m.placeholder, "Paste " + kPortalHost + " connection code (" + prefix + "…)…");
    EXPECT_EQ(ZentoCreditsAuthModel::of({}, ui, tr).placeholder,
              kPortalHost + " bağlantı kodunu yapıştırın (" + prefix + "…)…");
}

// --- Budget editor -----------------------------------------------------------------------

TEST(ZentoBudgetEditorModelTests, HydrateAndClearButtonVisibility) {
    ZentoBudgetEditorUIState state;
    state.validationError = "old";
    state.savedNotice = "kept";
    ZentoAppBudgetStatus stored;
    stored.dailyLimitCredits = 12.5;
    // Hydrating rewrites both limit texts from the stored budget and clears the old validation
    // error, but keeps the saved notice, so a refresh after saving does not wipe the confirmation.
    // A missing cap becomes empty text.
    state.hydrate(stored);
    EXPECT_EQ(state.dailyLimitText, "12.50");
    EXPECT_EQ(state.monthlyLimitText, "");
    EXPECT_FALSE(state.validationError);
    EXPECT_EQ(state.savedNotice, "kept");

    ZentoCreditsSnapshot store;
    // The editor text still reads 12.50 here, yet the clear button stays hidden: it follows the
    // caps in the store, not what is typed. A stored cap of 0 does not count either, while 3 does.
    EXPECT_FALSE(ZentoBudgetEditorModel::of(store, state, en).showsClear);
    store.currentAppBudget = ZentoAppBudgetStatus{};
    store.currentAppBudget->monthlyLimitCredits = 0;
    EXPECT_FALSE(ZentoBudgetEditorModel::of(store, state, en).showsClear);
    store.currentAppBudget->monthlyLimitCredits = 3;
    EXPECT_TRUE(ZentoBudgetEditorModel::of(store, state, en).showsClear);
    // While a save is running the buttons are disabled and the spinner is shown, even though the
    // stored cap is unchanged.
    store.isSavingBudget = true;
    const auto saving = ZentoBudgetEditorModel::of(store, state, en);
    EXPECT_FALSE(saving.buttonsEnabled);
    EXPECT_TRUE(saving.showsSpinner);
}

} // namespace
} // namespace zentokit
