#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoDeviceSignInStart.hpp"
#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsSnapshot.hpp"

// What each credits view shows, computed from a store snapshot and the
// interface language without any widget: texts, token colours, symbol names
// and which parts are visible or enabled. The widgets only lay these out.
namespace zentokit {

// --- Shared amounts -----------------------------------------------------------

struct ZentoCreditsAmounts {
    double spendableCredits = 0; // available / unit, a unit below 1 counting as 1
    double heldCredits = 0;
    double dollars = 0;          // available / 1,000,000; negative or non-finite = 0

    static ZentoCreditsAmounts of(const ZentoCreditAccountProfile& profile);
};

// "cr" / "kr".
std::string zentoCreditsUnitWord(ZentoLanguage language);
ZentoColor zentoCreditsHealthColour(ZentoCreditsHealthStatus health);

// The balance rows the wallet popover and the settings card's credits
// section share.
struct ZentoCreditsBalanceModel {
    std::string amountText; // "12.5 cr"
    std::string dollarText; // "≈ $12.50", through the host's translations
    std::string email;      // empty when the profile has none
    std::string heldText;   // "· Held: 2", empty below one micro held

    static ZentoCreditsBalanceModel of(const ZentoCreditAccountProfile& profile, ZentoLanguage language);
    bool operator==(const ZentoCreditsBalanceModel&) const = default;
};

// --- Header pill ----------------------------------------------------------------

struct ZentoCreditsPillModel {
    std::string label;
    ZentoColor dotColour;
    ZentoColor borderColour;
    std::string symbolName; // empty: no warning symbol
    ZentoColor symbolColour;
    std::string tooltip;

    static ZentoCreditsPillModel of(const ZentoCreditsSnapshot& store, ZentoLanguage language);
};

// --- Wallet popover -------------------------------------------------------------

struct ZentoCreditsPopoverModel {
    std::string title;
    ZentoColor dotColour;
    bool isRefreshing = false; // spinner in place of the refresh symbol
    bool refreshEnabled = true;
    std::string refreshText;
    bool signedInLayout = false;
    ZentoCreditsBalanceModel balance;
    std::string invitation;
    std::string topUpText;
    std::string portalText;
    std::string signOutText;
    std::optional<std::string> errorText;

    static ZentoCreditsPopoverModel of(const ZentoCreditsSnapshot& store, ZentoLanguage language);
};

// --- Credits-and-budget section of the AI settings card ---------------------------

struct ZentoCreditsSectionModel {
    std::string title;
    ZentoColor dotColour;
    bool showsRefreshButton = false; // else the "Not connected" pill
    bool isRefreshing = false;
    bool refreshEnabled = true;
    std::string refreshText;
    std::string statusPillText;
    bool signedInLayout = false;
    ZentoCreditsBalanceModel balance;
    std::string topUpText;
    std::string spendingText;
    std::string signOutText;
    bool showsBudgetSummary = false;
    std::string editorToggleText;
    std::string editorChevron;
    std::string explanation;
    std::optional<std::string> errorText;

    static ZentoCreditsSectionModel of(const ZentoCreditsSnapshot& store, bool showBudgetEditor,
                                       ZentoLanguage language);
};

// --- App budget summary ----------------------------------------------------------

struct ZentoBudgetUsageRowModel {
    std::string label;
    bool hasCap = false;
    std::string valueText;
    double ratio = 0; // for the bar, not clamped
    ZentoColor tint;
};

struct ZentoBudgetWarningRowModel {
    std::string id;
    bool isCritical = false;
    std::string symbolName;
    ZentoColor colour;
    std::string message;
};

struct ZentoAppBudgetSummaryModel {
    std::string title;
    std::string badgeText; // empty: no badge
    ZentoColor badgeColour;
    std::vector<ZentoBudgetUsageRowModel> rows; // today, this month; none without a budget
    std::string noBudgetText;                   // only without a budget
    std::vector<ZentoBudgetWarningRowModel> warnings;

    static ZentoAppBudgetSummaryModel of(const std::string& appName, const std::optional<ZentoAppBudgetStatus>& budget,
                                         const std::vector<ZentoBudgetWarning>& warnings, ZentoLanguage language);
};

// The whole percentage of a usage ratio: rounded, 0...999; a non-finite ratio is 0.
int zentoBudgetPercentage(double ratio);

// --- App budget editor -------------------------------------------------------------

struct ZentoBudgetEditorUIState {
    bool isExpanded = false;
    std::string dailyLimitText;
    std::string monthlyLimitText;
    std::optional<std::string> validationError;
    std::optional<std::string> savedNotice;

    // Fills both fields from the stored caps and clears the validation message.
    void hydrate(const std::optional<ZentoAppBudgetStatus>& budget);
};

struct ZentoBudgetEditorModel {
    std::string title;
    std::string actionText;
    std::string chevron;
    std::string dailyLabel;
    std::string monthlyLabel;
    std::string placeholder;
    std::string saveText;
    std::string clearText;
    bool showsClear = false;
    bool buttonsEnabled = true;
    bool showsSpinner = false;
    std::string message; // empty: no message line
    ZentoColor messageColour;

    static ZentoBudgetEditorModel of(const ZentoCreditsSnapshot& store, const ZentoBudgetEditorUIState& state,
                                     ZentoLanguage language);
};

// --- Sign-in block -----------------------------------------------------------------

struct ZentoCreditsAuthUIState {
    bool showOtherOptions = false;
    bool showManualToken = false;
    std::string manualTokenInput;
    bool showReconnectOptions = false;
    bool copiedCode = false;
};

struct ZentoCreditsAuthModel {
    bool showsReconnectDisclosure = false;
    std::string reconnectText;
    std::string reconnectChevron;
    bool showsAuthButtons = false;

    std::string browserText;
    bool browserEnabled = true;
    bool browserSpinner = false; // else the "safari" symbol

    bool showsProgressRow = false;
    std::string progressText;
    std::optional<std::string> connectURL; // the open-connect-page button
    std::string openConnectText;
    std::string cancelText;

    bool showsDevicePanel = false;
    std::string userCode;
    std::string copyText;
    std::optional<std::string> deviceURL; // the open button
    std::string openDeviceText;

    std::string otherOptionsText;
    std::string otherOptionsChevron;
    bool showsOtherOptions = false;
    std::string deviceCodeText;
    bool deviceCodeEnabled = true;
    std::string connectionCodeText;
    bool connectionCodeActive = false;

    bool showsManualToken = false;
    std::string placeholder;
    std::string saveText;
    bool saveEnabled = false;

    static ZentoCreditsAuthModel of(const ZentoCreditsSnapshot& store, const ZentoCreditsAuthUIState& state,
                                    ZentoLanguage language);
};

// The verification page of a device sign-in: the complete address when it is
// a web address, else the plain one, else none. Other schemes are never
// opened: the addresses come from the gateway.
std::optional<std::string> zentoDevicePanelURL(const ZentoDeviceSignInStart& start);
// Whether `address` is an absolute http or https URL with a host.
bool zentoIsWebPageURL(const std::string& address);

} // namespace zentokit
