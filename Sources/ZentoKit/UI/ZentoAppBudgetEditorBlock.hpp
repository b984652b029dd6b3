#pragma once

#include <memory>

#include <QWidget>

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

class QLabel;
class QLineEdit;

namespace zentokit {

class ZentoCreditsStoreAdapter;
class ZentoDisclosureRow;
class ZentoIconTextButton;
class ZentoStyledButton;

// This application's daily and monthly spending caps: a disclosure that opens
// two number fields filled from the account, a save button and, when caps
// exist, a clear button. Saves and clears finish (and write to the store)
// even when the block is gone by then.
class ZentoAppBudgetEditorBlock : public QWidget {
    Q_OBJECT

public:
    ZentoAppBudgetEditorBlock(std::shared_ptr<ZentoCreditsStoreAdapter> store, ZentoLanguage language,
                              QWidget* parent = nullptr);

    void setLanguage(ZentoLanguage language);
    const ZentoBudgetEditorUIState& uiState() const { return *state_; }

    // The controls' actions.
    void toggleExpanded();
    void saveCaps();
    void clearCaps();

    ZentoDisclosureRow& disclosure() const { return *disclosure_; }
    QWidget& panel() const { return *panel_; }
    QLineEdit& dailyField() const { return *dailyField_; }
    QLineEdit& monthlyField() const { return *monthlyField_; }
    QLabel& messageLabel() const { return *message_; }
    ZentoIconTextButton& saveButton() const { return *save_; }
    ZentoStyledButton& clearButton() const { return *clear_; }

private:
    void render();

    std::shared_ptr<ZentoCreditsStoreAdapter> store_;
    std::shared_ptr<ZentoBudgetEditorUIState> state_;
    ZentoLanguage language_;
    ZentoDisclosureRow* disclosure_;
    QWidget* panel_;
    QLabel* dailyLabel_;
    QLabel* monthlyLabel_;
    QLineEdit* dailyField_;
    QLineEdit* monthlyField_;
    QLabel* message_;
    ZentoIconTextButton* save_;
    ZentoStyledButton* clear_;
};

} // namespace zentokit
