#pragma once

#include <memory>

#include <QColor>
#include <QWidget>

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

class QLabel;
class QVBoxLayout;

namespace zentokit {

class ZentoAppBudgetEditorBlock;
class ZentoAppBudgetSummaryBlock;
class ZentoCapsuleLabel;
class ZentoCreditsAuthBlock;
class ZentoCreditsBalanceView;
class ZentoCreditsErrorBanner;
class ZentoCreditsStoreAdapter;
class ZentoDisclosureRow;
class ZentoDivider;
class ZentoDot;
class ZentoIconTextButton;
class ZentoStyledButton;

// The AI settings card's first section, the maker's credits account: signed
// in, the balance in credits and dollars, the e-mail, top-up, spending and
// sign-out buttons, this application's budget summary and, on request, its
// caps editor; signed out, the offer and the sign-in block. The store's last
// error shows in a banner either way. The card hosts it in its glass card and
// hands it its language on every language change; the editor's open flag is
// the card's, kept in step through `showBudgetEditorChanged`.
class ZentoCreditsAndBudgetSection : public QWidget {
    Q_OBJECT

public:
    ZentoCreditsAndBudgetSection(std::shared_ptr<ZentoCreditsStoreAdapter> store, bool showBudgetEditor,
                                 QColor accentColor, ZentoLanguage language, QWidget* parent = nullptr);

    void setLanguage(ZentoLanguage language);
    ZentoLanguage language() const { return language_; }
    bool showBudgetEditor() const { return showBudgetEditor_; }
    void setShowBudgetEditor(bool show);
    ZentoCreditsSectionModel model() const;

    ZentoIconTextButton& refreshButton() const { return *refresh_; }
    ZentoCapsuleLabel& statusPill() const { return *statusPill_; }
    QWidget& signedInLayout() const { return *signedIn_; }
    QWidget& signedOutLayout() const { return *signedOut_; }
    ZentoCreditsBalanceView& balance() const { return *balance_; }
    ZentoStyledButton& topUpButton() const { return *topUp_; }
    ZentoStyledButton& spendingButton() const { return *spending_; }
    ZentoStyledButton& signOutButton() const { return *signOut_; }
    QWidget& budgetSummary() const;
    ZentoDisclosureRow& editorToggle() const { return *editorToggle_; }
    ZentoAppBudgetEditorBlock& budgetEditor() const { return *editor_; }
    ZentoCreditsAuthBlock& authBlock() const { return *auth_; }
    ZentoCreditsErrorBanner& errorBanner() const { return *error_; }

signals:
    void showBudgetEditorChanged(bool show);

private:
    void render();

    std::shared_ptr<ZentoCreditsStoreAdapter> store_;
    bool showBudgetEditor_;
    QColor accentColor_;
    ZentoLanguage language_;

    ZentoDot* dot_;
    QLabel* title_;
    ZentoIconTextButton* refresh_;
    ZentoCapsuleLabel* statusPill_;
    QWidget* signedIn_;
    ZentoCreditsBalanceView* balance_;
    ZentoStyledButton* topUp_;
    ZentoStyledButton* spending_;
    ZentoStyledButton* signOut_;
    ZentoDivider* summaryDivider_;
    ZentoAppBudgetSummaryBlock* summary_;
    ZentoDisclosureRow* editorToggle_;
    ZentoAppBudgetEditorBlock* editor_;
    QVBoxLayout* editorLayout_ = nullptr;
    QWidget* signedOut_;
    QLabel* explanation_;
    ZentoCreditsAuthBlock* auth_;
    ZentoCreditsErrorBanner* error_;
};

} // namespace zentokit
