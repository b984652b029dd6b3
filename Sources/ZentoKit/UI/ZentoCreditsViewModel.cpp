#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/URLComponents.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/IHostLocalizer.hpp"
#include "ZentoKit/UI/ZentoCreditsUIFormatter.hpp"

namespace zentokit {

namespace {

constexpr double kWarningRatio = 0.8;
constexpr int kMaxPercentage = 999;
constexpr double kPillWarningBorderOpacity = 0.55;
constexpr double kPillCriticalBorderOpacity = 0.65;

constexpr const char* kWarningSymbol = "exclamationmark.triangle.fill";
constexpr const char* kCriticalSymbol = "exclamationmark.octagon.fill";
constexpr const char* kChevronOpen = "chevron.down";
constexpr const char* kChevronClosed = "chevron.right";

std::string chevronName(bool open) { return open ? kChevronOpen : kChevronClosed; }

std::optional<std::string> presentError(const ZentoCreditsSnapshot& store) {
    if (store.lastError && !store.lastError->empty()) {
        return store.lastError;
    }
    return std::nullopt;
}

std::string creditsText(double credits, ZentoLanguage language) {
    return ZentoCreditsUIFormatter::formatCredits(credits, language) + " " + zentoCreditsUnitWord(language);
}

std::string portalHost() { return ZentoCreditsAccountManager::portalHost(); }

} // namespace

// --- Shared amounts -----------------------------------------------------------

ZentoCreditsAmounts ZentoCreditsAmounts::of(const ZentoCreditAccountProfile& profile) {
    const double unit = profile.creditUnitMicros < 1 ? 1.0 : static_cast<double>(profile.creditUnitMicros);
    ZentoCreditsAmounts amounts;
    amounts.spendableCredits = static_cast<double>(profile.availableMicros) / unit;
    amounts.heldCredits = static_cast<double>(profile.heldMicros) / unit;
    const double dollars = static_cast<double>(profile.availableMicros) / kMicrosPerDollar;
    amounts.dollars = std::isfinite(dollars) && dollars > 0 ? dollars : 0;
    return amounts;
}

std::string zentoCreditsUnitWord(ZentoLanguage language) { return zentoText("cr", "kr", language); }

ZentoColor zentoCreditsHealthColour(ZentoCreditsHealthStatus health) {
    switch (health) {
    case ZentoCreditsHealthStatus::disconnected:
        return ZentoGlassTokens::textMuted();
    case ZentoCreditsHealthStatus::healthy:
        return ZentoGlassTokens::success();
    case ZentoCreditsHealthStatus::warning:
        return ZentoGlassTokens::warning();
    case ZentoCreditsHealthStatus::critical:
        return ZentoGlassTokens::danger();
    }
    return ZentoGlassTokens::textMuted();
}

ZentoCreditsBalanceModel ZentoCreditsBalanceModel::of(const ZentoCreditAccountProfile& profile,
                                                      ZentoLanguage language) {
    const ZentoCreditsAmounts amounts = ZentoCreditsAmounts::of(profile);
    ZentoCreditsBalanceModel model;
    model.amountText = creditsText(amounts.spendableCredits, language);
    model.dollarText = IHostLocalizer::localized("≈ $" + zentoFixedText(amounts.dollars, 2));
    model.email = profile.email.value_or("");
    if (profile.heldMicros >= 1) {
        model.heldText = IHostLocalizer::localized("· " + zentoText("Held", "Bloke", language) + ": " +
                                                   ZentoCreditsUIFormatter::formatCredits(amounts.heldCredits, language));
    }
    return model;
}

// --- Header pill ----------------------------------------------------------------

ZentoCreditsPillModel ZentoCreditsPillModel::of(const ZentoCreditsSnapshot& store, ZentoLanguage language) {
    const ZentoCreditsHealthStatus health = store.healthStatus;
    ZentoCreditsPillModel model;
    model.dotColour = zentoCreditsHealthColour(health);
    switch (health) {
    case ZentoCreditsHealthStatus::warning:
        model.borderColour = ZentoGlassTokens::warning().withOpacity(kPillWarningBorderOpacity);
        break;
    case ZentoCreditsHealthStatus::critical:
        model.borderColour = ZentoGlassTokens::danger().withOpacity(kPillCriticalBorderOpacity);
        break;
    default:
        model.borderColour = ZentoGlassTokens::borderSubtle();
        break;
    }

    const bool needsAttention = (store.profile && store.profile->lowBalance) || !store.budgetWarnings.empty() ||
                                health == ZentoCreditsHealthStatus::warning ||
                                health == ZentoCreditsHealthStatus::critical;
    if (store.isSignedIn && needsAttention) {
        model.symbolName = kWarningSymbol;
        model.symbolColour =
            health == ZentoCreditsHealthStatus::critical ? ZentoGlassTokens::danger() : ZentoGlassTokens::warning();
    }

    if (store.hasAccount()) {
        const std::string amount = creditsText(ZentoCreditsAmounts::of(*store.profile).spendableCredits, language);
        model.label = amount;
        model.tooltip = amount + " · " + (store.profile->email ? *store.profile->email : portalHost());
        if (!store.budgetWarnings.empty()) {
            model.tooltip += " — " + store.budgetWarnings.front().message;
        }
    } else {
        model.label = zentoText("Credits", "Kredi", language);
        model.tooltip = zentoText("Connect your " + portalHost() + " shared credits wallet",
                                  portalHost() + " ortak kredi cüzdanınızı bağlayın", language);
    }
    return model;
}

// --- Wallet popover -------------------------------------------------------------

ZentoCreditsPopoverModel ZentoCreditsPopoverModel::of(const ZentoCreditsSnapshot& store, ZentoLanguage language) {
    ZentoCreditsPopoverModel model;
    model.title = zentoText("Kelvane Credits", "Kelvane Kredisi", language);
    model.dotColour = zentoCreditsHealthColour(store.healthStatus);
    model.isRefreshing = store.isRefreshing;
    model.refreshEnabled = !store.isRefreshing;
    model.refreshText = zentoText("Refresh", "Yenile", language);
    model.signedInLayout = store.hasAccount();
    if (model.signedInLayout) {
        model.balance = ZentoCreditsBalanceModel::of(*store.profile, language);
    }
    model.invitation = zentoText("Connect your " + portalHost() +
                                     " account once to share Kelvane AI credits and per-app spending limits across "
                                     "all Kelvane apps.",
                                 "Tek seferde " + portalHost() +
                                     " hesabınızı bağlayarak tüm Kelvane uygulamalarında ortak AI kredisi ve "
                                     "uygulama bazlı harcama limiti kullanın.",
                                 language);
    model.topUpText = zentoText("Top Up ↗", "Kredi Yükle ↗", language);
    model.portalText = zentoText("Manage in Portal ↗", "Portalda Yönet ↗", language);
    model.signOutText = zentoText("Sign Out", "Çıkış", language);
    model.errorText = presentError(store);
    return model;
}

// --- Credits-and-budget section -----------------------------------------------------

ZentoCreditsSectionModel ZentoCreditsSectionModel::of(const ZentoCreditsSnapshot& store, bool showBudgetEditor,
                                                      ZentoLanguage language) {
    ZentoCreditsSectionModel model;
    model.title = zentoText("1. Kelvane Account (Easiest Way)", "1. Kelvane Hesabı (En Kolay Yol)", language);
    model.dotColour = zentoCreditsHealthColour(store.healthStatus);
    model.showsRefreshButton = store.isSignedIn;
    model.isRefreshing = store.isRefreshing;
    model.refreshEnabled = !store.isRefreshing;
    model.refreshText = zentoText("Refresh", "Yenile", language);
    model.statusPillText = zentoText("Not connected", "Bağlı değil", language);
    model.signedInLayout = store.hasAccount();
    if (model.signedInLayout) {
        model.balance = ZentoCreditsBalanceModel::of(*store.profile, language);
        model.balance.heldText.clear();
    }
    model.topUpText = zentoText("Top Up ↗", "Kredi Yükle ↗", language);
    model.spendingText = zentoText("Spending ↗", "Harcama Özeti ↗", language);
    model.signOutText = zentoText("Sign Out", "Çıkış", language);
    model.showsBudgetSummary = !store.budgetWarnings.empty() || store.currentAppBudget.has_value();
    model.editorToggleText =
        zentoText("Spending limits & low-balance alerts", "Harcama limiti ve düşük bakiye uyarısı", language);
    model.editorChevron = chevronName(showBudgetEditor);
    model.explanation = zentoText(
        "Use all AI models right away with one account — no API keys or technical setup needed.",
        "API anahtarı veya teknik kurulum gerekmeden tek hesapla tüm AI modellerini hemen kullanın.", language);
    model.errorText = presentError(store);
    return model;
}

// --- App budget summary ----------------------------------------------------------

int zentoBudgetPercentage(double ratio) {
    // A gateway ratio may be negative or not a number: the integer conversion
    // must never see one outside the range.
    if (!std::isfinite(ratio)) {
        return 0;
    }
    const double percent = std::round(ratio * 100);
    return static_cast<int>(std::clamp(percent, 0.0, static_cast<double>(kMaxPercentage)));
}

namespace {

ZentoBudgetUsageRowModel usageRow(std::string label, std::optional<double> cap, double spent,
                                  std::optional<double> serverRatio, bool exceeded, ZentoLanguage language) {
    ZentoBudgetUsageRowModel row;
    row.label = std::move(label);
    row.hasCap = cap && *cap > 0;
    row.ratio = serverRatio ? *serverRatio : (row.hasCap ? spent / *cap : 0);
    const std::string unit = zentoCreditsUnitWord(language);
    const std::string spentText = ZentoCreditsUIFormatter::formatCredits(spent, language);
    if (!row.hasCap) {
        row.valueText = spentText + " " + unit + " · " + zentoText("No cap", "Limitsiz", language);
        row.tint = ZentoGlassTokens::success();
        return row;
    }
    row.valueText = spentText + " / " + ZentoCreditsUIFormatter::formatCredits(*cap, language) + " " + unit + " (" +
                    std::to_string(zentoBudgetPercentage(row.ratio)) + "%)";
    const bool reached = exceeded && row.ratio >= 1;
    if (row.ratio >= 1 || reached) {
        row.tint = ZentoGlassTokens::danger();
    } else if (row.ratio >= kWarningRatio) {
        row.tint = ZentoGlassTokens::warning();
    } else {
        row.tint = ZentoGlassTokens::success();
    }
    return row;
}

} // namespace

ZentoAppBudgetSummaryModel ZentoAppBudgetSummaryModel::of(const std::string& appName,
                                                          const std::optional<ZentoAppBudgetStatus>& budget,
                                                          const std::vector<ZentoBudgetWarning>& warnings,
                                                          ZentoLanguage language) {
    ZentoAppBudgetSummaryModel model;
    model.title = zentoText(appName + " Spending", appName + " Harcaması", language);
    if (budget) {
        if (budget->exceeded) {
            model.badgeText = zentoText("Cap Reached", "Limit Doldu", language);
            model.badgeColour = ZentoGlassTokens::danger();
        } else if (budget->nearLimit) {
            model.badgeText = zentoText("Near Cap", "Limite Yakın", language);
            model.badgeColour = ZentoGlassTokens::warning();
        }
        model.rows.push_back(usageRow(zentoText("Today", "Bugün", language), budget->dailyLimitCredits,
                                      budget->spentTodayCredits, budget->dailyRatio, budget->exceeded, language));
        model.rows.push_back(usageRow(zentoText("This Month", "Bu Ay", language), budget->monthlyLimitCredits,
                                      budget->spentMonthCredits, budget->monthlyRatio, budget->exceeded, language));
    } else {
        model.noBudgetText = zentoText("No spending cap configured for " + appName + " yet.",
                                       appName + " için henüz harcama limiti tanımlanmadı.", language);
    }
    for (const ZentoBudgetWarning& warning : warnings) {
        ZentoBudgetWarningRowModel row;
        row.id = warning.id();
        row.isCritical = warning.isCritical();
        row.symbolName = row.isCritical ? kCriticalSymbol : kWarningSymbol;
        row.colour = row.isCritical ? ZentoGlassTokens::danger() : ZentoGlassTokens::warning();
        row.message = warning.message;
        model.warnings.push_back(std::move(row));
    }
    return model;
}

// --- App budget editor -------------------------------------------------------------

void ZentoBudgetEditorUIState::hydrate(const std::optional<ZentoAppBudgetStatus>& budget) {
    dailyLimitText = ZentoCreditsUIFormatter::editableNumberText(budget ? budget->dailyLimitCredits : std::nullopt);
    monthlyLimitText =
        ZentoCreditsUIFormatter::editableNumberText(budget ? budget->monthlyLimitCredits : std::nullopt);
    validationError.reset();
}

ZentoBudgetEditorModel ZentoBudgetEditorModel::of(const ZentoCreditsSnapshot& store,
                                                  const ZentoBudgetEditorUIState& state, ZentoLanguage language) {
    ZentoBudgetEditorModel model;
    model.title = zentoText("App Spending Caps", "Uygulama Harcama Limitleri", language);
    model.actionText = state.isExpanded ? zentoText("Hide", "Gizle", language) : zentoText("Edit", "Düzenle", language);
    model.chevron = chevronName(state.isExpanded);
    model.dailyLabel = zentoText("Daily Cap (cr)", "Günlük Limit (kr)", language);
    model.monthlyLabel = zentoText("Monthly Cap (cr)", "Aylık Limit (kr)", language);
    model.placeholder = zentoText("Unlimited", "Limitsiz", language);
    model.saveText = zentoText("Save Caps", "Limitleri Kaydet", language);
    model.clearText = zentoText("Clear", "Kaldır", language);
    model.showsClear = store.currentAppBudget && store.currentAppBudget->hasAnyLimit();
    model.buttonsEnabled = !store.isSavingBudget;
    model.showsSpinner = store.isSavingBudget;
    if (state.validationError) {
        model.message = *state.validationError;
        model.messageColour = ZentoGlassTokens::danger();
    } else if (state.savedNotice) {
        model.message = *state.savedNotice;
        model.messageColour = ZentoGlassTokens::success();
    }
    return model;
}

// --- Sign-in block -----------------------------------------------------------------

bool zentoIsWebPageURL(const std::string& address) {
    const auto components = platform::parseURLComponents(address);
    return components && (components->scheme == "http" || components->scheme == "https") && !components->host.empty();
}

std::optional<std::string> zentoDevicePanelURL(const ZentoDeviceSignInStart& start) {
    if (zentoIsWebPageURL(start.verificationURIComplete)) {
        return start.verificationURIComplete;
    }
    if (zentoIsWebPageURL(start.verificationURI)) {
        return start.verificationURI;
    }
    return std::nullopt;
}

ZentoCreditsAuthModel ZentoCreditsAuthModel::of(const ZentoCreditsSnapshot& store, const ZentoCreditsAuthUIState& state,
                                                ZentoLanguage language) {
    ZentoCreditsAuthModel model;
    model.showsReconnectDisclosure = store.isSignedIn;
    model.reconnectText = zentoText("Switch Account", "Hesap Değiştir", language);
    model.reconnectChevron = chevronName(state.showReconnectOptions);
    model.showsAuthButtons = !store.isSignedIn || state.showReconnectOptions;

    const bool devicePending = store.pendingDeviceSignIn.has_value();
    model.browserText = zentoText("Sign In via Browser ↗", "Tarayıcı Üzerinden Giriş Yap ↗", language);
    model.browserEnabled = !store.isSigningIn;
    model.browserSpinner = store.isSigningIn && !devicePending;

    model.showsProgressRow = store.isSigningIn;
    model.progressText = devicePending ? zentoText("Waiting for device approval in browser…",
                                                   "Tarayıcıda cihaz onayı bekleniyor…", language)
                                       : zentoText("Complete sign-in in your browser…",
                                                   "Tarayıcıda oturum açmayı tamamlayın…", language);
    if (!devicePending && store.pendingConnectURL && zentoIsWebPageURL(*store.pendingConnectURL)) {
        model.connectURL = store.pendingConnectURL;
    }
    model.openConnectText = zentoText("Open Browser ↗", "Tarayıcıda Aç ↗", language);
    model.cancelText = zentoText("Cancel", "İptal", language);

    model.showsDevicePanel = devicePending;
    if (devicePending) {
        model.userCode = store.pendingDeviceSignIn->userCode;
        model.deviceURL = zentoDevicePanelURL(*store.pendingDeviceSignIn);
    }
    model.copyText = state.copiedCode ? zentoText("Copied", "Kopyalandı", language) : zentoText("Copy", "Kopyala", language);
    model.openDeviceText = zentoText("Open ↗", "Aç ↗", language);

    model.otherOptionsText = zentoText("Other sign-in options (Device Code, Connection Code)",
                                       "Diğer giriş yöntemleri (Cihaz Kodu, Bağlantı Kodu)", language);
    model.otherOptionsChevron = chevronName(state.showOtherOptions);
    model.showsOtherOptions = state.showOtherOptions;
    model.deviceCodeText = zentoText("Device Code", "Cihaz Koduyla Bağlan", language);
    model.deviceCodeEnabled = !store.isSigningIn;
    model.connectionCodeText = zentoText("Connection Code", "Bağlantı Kodu Gir", language);
    model.connectionCodeActive = state.showManualToken;

    model.showsManualToken = state.showOtherOptions && state.showManualToken;
    const std::string prefix(ZentoCreditsAccountManager::connectionCodePrefix);
    model.placeholder = zentoText("Paste " + portalHost() + " connection code (" + prefix + "…)…",
                                  portalHost() + " bağlantı kodunu yapıştırın (" + prefix + "…)…", language);
    model.saveText = zentoText("Save", "Kaydet", language);
    model.saveEnabled = !platform::trimmed(state.manualTokenInput).empty();
    return model;
}

} // namespace zentokit
