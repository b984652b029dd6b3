/*
 * Builds the gallery pictures of the credits UI: the header pill, the wallet popover in three
 * states, and the credits and budget section. Each builder fills a FakeCreditsStore through its
 * values, then constructs the real widget on it, so the pictures do not depend on the widgets
 * noticing a later change. The finished widget goes into a ground window of fixed size. The
 * constants at the end add the builders to the shared scene list during static initialisation; a
 * builder itself runs only when the stored function is called.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/UI/ZentoAppBudgetEditorBlock.hpp"
#include "ZentoKit/UI/ZentoCreditsAndBudgetSection.hpp"
#include "ZentoKit/UI/ZentoCreditsAuthBlock.hpp"
#include "ZentoKit/UI/ZentoCreditsHeaderPill.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoCreditsWalletPopover.hpp"
#include "ZentoKitUI/Support/FakeCreditsStore.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;
using zentotest::FakeCreditsStore;

QColor creditsAccent() { return toQColor(accentColor(kGalleryPalette)); }

// Amounts are counted in micros: with creditUnitMicros at 1'000'000, an available value of
// 12'500'000 stands for 12.5 credits and a held value of 2'000'000 for 2.
ZentoCreditAccountProfile profile(std::int64_t available, std::int64_t held = 0) {
    ZentoCreditAccountProfile p;
    p.availableMicros = available;
    p.heldMicros = held;
    p.creditUnitMicros = 1'000'000;
    p.email = "ada.lovelace@example.com";
    return p;
}

// Signed in with this application's caps partly used and one warning.
std::shared_ptr<FakeCreditsStore> busyAccount() {
    auto store = std::make_shared<FakeCreditsStore>();
    auto& v = store->values;
    v.isSignedIn = true;
    v.profile = profile(12'500'000, 2'000'000);
    v.healthStatus = ZentoCreditsHealthStatus::warning;
    v.currentAppName = "ZentoQuarn";
    // 8.2 of 10 credits is 82%, the figure quoted in the warning text below, and 37.5 of 150 is
    // 25%. Nothing here derives nearLimit or that text from the amounts, so change them together.
    ZentoAppBudgetStatus budget;
    budget.app = "ZentoQuarn";
    budget.dailyLimitCredits = 10;
    budget.spentTodayCredits = 8.2;
    budget.monthlyLimitCredits = 150;
    budget.spentMonthCredits = 37.5;
    budget.nearLimit = true;
    v.currentAppBudget = budget;
    v.budgetWarnings = {{"daily", "warning", std::string("ZentoQuarn"), "ZentoQuarn has used 82% of its daily cap."}};
    return store;
}

// The window's layout takes the content as a child, so the raw pointer a caller passes in is freed
// with the window. The top left alignment keeps the content at its preferred size instead of
// stretching it over the window.
std::unique_ptr<QWidget> onGround(QWidget* content, QSize size) {
    auto window = groundWindow();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(content, 0, Qt::AlignTop | Qt::AlignLeft);
    layout->addStretch();
    window->resize(size);
    return window;
}

std::unique_ptr<QWidget> pills() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(14);
    outer->addWidget(caption(QStringLiteral("Credits header pill")));

    // Rows land in the outer column in the order of the calls. The row layout starts without a
    // parent; addLayout gives it one and makes the label and the pill children of the window.
    auto add = [&](const QString& title, std::shared_ptr<FakeCreditsStore> store, ZentoLanguage language) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* label = caption(title, ZentoTextStyle::subheadline, 0.72);
        // One fixed label width makes the pills of all rows start at the same x position, whatever
        // the length of the title.
        label->setFixedWidth(170);
        row->addWidget(label);
        row->addWidget(new ZentoCreditsHeaderPill(std::move(store), creditsAccent(), language));
        row->addStretch();
        outer->addLayout(row);
    };
    add(QStringLiteral("Signed out"), std::make_shared<FakeCreditsStore>(), ZentoLanguage::en);

    auto healthy = std::make_shared<FakeCreditsStore>();
    healthy->values.isSignedIn = true;
    healthy->values.profile = profile(12'500'000);
    healthy->values.healthStatus = ZentoCreditsHealthStatus::healthy;
    add(QStringLiteral("Healthy"), healthy, ZentoLanguage::en);
    // The same store serves both rows, so the two pills can differ only through the language.
    add(QStringLiteral("Healthy, Turkish"), healthy, ZentoLanguage::tr);
    add(QStringLiteral("Near a cap"), busyAccount(), ZentoLanguage::en);

    auto empty = std::make_shared<FakeCreditsStore>();
    empty->values.isSignedIn = true;
    empty->values.profile = profile(0);
    empty->values.healthStatus = ZentoCreditsHealthStatus::critical;
    add(QStringLiteral("Nothing left"), empty, ZentoLanguage::en);
    outer->addStretch();
    window->resize(360, 250);
    return window;
}

std::unique_ptr<QWidget> popoverSignedIn() {
    auto* popover = new ZentoCreditsWalletPopover(busyAccount(), creditsAccent(), ZentoLanguage::en);
    // This flips the editor's state instead of setting it, so what the picture shows depends on
    // the state the editor starts in.
    popover->budgetEditor().toggleExpanded();
    return onGround(popover, {400, 580});
}

std::unique_ptr<QWidget> popoverSignedOut() {
    auto store = std::make_shared<FakeCreditsStore>();
    store->values.lastError = "Connection code expired or invalid";
    auto* popover = new ZentoCreditsWalletPopover(store, creditsAccent(), ZentoLanguage::en);
    // Which options are open is state of the widget and not of the store, so it is reached by
    // clicking the block's own buttons after construction.
    popover->signedOutAuthBlock().otherOptionsDisclosure().click();
    popover->signedOutAuthBlock().connectionCodeButton().click();
    return onGround(popover, {400, 380});
}

std::unique_ptr<QWidget> popoverDeviceCode() {
    auto store = std::make_shared<FakeCreditsStore>();
    // A sign-in under way is isSigningIn plus a pending start, with isSignedIn left as the store
    // has it. The user code appears again inside the complete URI, so both must be edited
    // together.
    store->values.isSigningIn = true;
    ZentoDeviceSignInStart start;
    start.userCode = "KVQX-7H2P";
    start.verificationURI = "https://kelvane.com/device";
    start.verificationURIComplete = "https://kelvane.com/device?code=KVQX-7H2P";
    store->values.pendingDeviceSignIn = start;
    auto* popover = new ZentoCreditsWalletPopover(store, creditsAccent(), ZentoLanguage::en);
    popover->signedOutAuthBlock().otherOptionsDisclosure().click();
    return onGround(popover, {400, 380});
}

std::unique_ptr<QWidget> section() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(16);

    auto store = busyAccount();
    // busyAccount makes a new store on each call, so adding an error here does not reach the other
    // scenes that use it. The card then shows an error on an account that still has a balance and
    // a budget.
    store->values.lastError = "The gateway did not answer. Your balance may be out of date.";
    auto* signedIn = new ZentoCreditsAndBudgetSection(store, true, creditsAccent(), ZentoLanguage::en);
    signedIn->budgetEditor().toggleExpanded();
    outer->addWidget(new ZentoGlassCard(signedIn, 16, 14));

    // The second card uses an untouched store, the other value of the boolean argument and
    // Turkish, so one picture covers both variants of the section.
    auto* signedOut =
        new ZentoCreditsAndBudgetSection(std::make_shared<FakeCreditsStore>(), false, creditsAccent(), ZentoLanguage::tr);
    outer->addWidget(new ZentoGlassCard(signedOut, 16, 14));
    outer->addStretch();
    window->resize(620, 700);
    return window;
}

// These objects are not read again; the work is done by their constructors. Within this file they
// run from top to bottom, but the language leaves the order between files open, so do not count on
// a scene's place in the whole list.
const SceneRegistration pillRegistration("credits-pill", pills);
const SceneRegistration signedInRegistration("credits-popover-signed-in", popoverSignedIn);
const SceneRegistration signedOutRegistration("credits-popover-signed-out", popoverSignedOut);
const SceneRegistration deviceRegistration("credits-popover-device-code", popoverDeviceCode);
const SceneRegistration sectionRegistration("credits-section", section);

} // namespace
} // namespace zentogallery
