#pragma once

#include <memory>
#include <optional>

#include <QColor>
#include <QWidget>

#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

class QLabel;

namespace zentokit {

class ZentoAppBudgetEditorBlock;
class ZentoAppBudgetSummaryBlock;
class ZentoCreditsAuthBlock;
class ZentoCreditsBalanceView;
class ZentoCreditsErrorBanner;
class ZentoCreditsStoreAdapter;
class ZentoCreditsWalletPopoverUIState;
class ZentoDot;
class ZentoStyledButton;

// The shared credits wallet, 352 points wide: signed in, the balance, this
// application's spending and caps editor, the portal links, refresh and
// sign-out, and the sign-in block; signed out, the invitation, the sign-in
// block and the portal links. It refreshes the store when shown, if its data
// is older than five minutes. Without a language override it follows the
// interface language.
class ZentoCreditsWalletPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 352;
    static constexpr double kCornerRadius = 10;
    // sRGB (18, 21, 40) at 0.97.
    static QColor backgroundColour();

    ZentoCreditsWalletPopover(std::shared_ptr<ZentoCreditsStoreAdapter> store, QColor accentColor,
                              std::optional<ZentoLanguage> language, QWidget* parent = nullptr);
    ~ZentoCreditsWalletPopover() override;

    void setLanguageOverride(std::optional<ZentoLanguage> language);
    ZentoLanguage resolvedLanguage() const;
    ZentoCreditsPopoverModel model() const;
    const ZentoCreditsWalletPopoverUIState& uiState() const { return *uiState_; }

    // Whether the popover paints its own background (off inside the pill's
    // popup window, which paints it with the arrow).
    void setPaintsBackground(bool paints);

    ZentoSymbolButton& headerRefreshButton() const { return *headerRefresh_; }
    QWidget& signedInLayout() const { return *signedIn_; }
    QWidget& signedOutLayout() const { return *signedOut_; }
    ZentoCreditsBalanceView& balance() const { return *balance_; }
    ZentoStyledButton& refreshButton() const { return *refresh_; }
    ZentoStyledButton& signOutButton() const { return *signOut_; }
    ZentoStyledButton& topUpButton() const { return *topUp_; }
    ZentoStyledButton& portalButton() const { return *portal_; }
    ZentoCreditsErrorBanner& errorBanner() const { return *error_; }
    ZentoAppBudgetEditorBlock& budgetEditor() const { return *editor_; }
    ZentoCreditsAuthBlock& signedInAuthBlock() const { return *signedInAuth_; }
    ZentoCreditsAuthBlock& signedOutAuthBlock() const { return *signedOutAuth_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void refreshNow();

    std::shared_ptr<ZentoCreditsStoreAdapter> store_;
    QColor accentColor_;
    std::optional<ZentoLanguage> languageOverride_;
    ZentoCreditsWalletPopoverUIState* uiState_;
    bool paintsBackground_ = true;

    ZentoDot* dot_;
    QLabel* title_;
    ZentoSymbolButton* headerRefresh_;
    QWidget* signedIn_;
    ZentoCreditsBalanceView* balance_;
    ZentoAppBudgetSummaryBlock* summary_;
    ZentoAppBudgetEditorBlock* editor_;
    ZentoStyledButton* topUp_;
    ZentoStyledButton* portal_;
    ZentoStyledButton* refresh_;
    ZentoStyledButton* signOut_;
    ZentoCreditsAuthBlock* signedInAuth_;
    QWidget* signedOut_;
    QLabel* invitation_;
    ZentoCreditsAuthBlock* signedOutAuth_;
    ZentoStyledButton* signedOutTopUp_;
    ZentoStyledButton* signedOutPortal_;
    ZentoCreditsErrorBanner* error_;
};

} // namespace zentokit
