#pragma once

#include <memory>

#include <QColor>
#include <QWidget>

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

class QLabel;
class QLineEdit;

namespace zentokit {

class ZentoCapsuleLabel;
class ZentoCreditsStoreAdapter;
class ZentoDisclosureRow;
class ZentoIconTextButton;
class ZentoSpinner;
class ZentoStyledButton;

// Where the user connects the shared credits account: sign-in in the browser,
// a device code approved in the browser, or a pasted connection code. Signed
// in, the same controls sit behind "Switch Account". It only starts and
// cancels the store's sign-in flows and shows their progress; failures show
// in the host's error banner.
class ZentoCreditsAuthBlock : public QWidget {
    Q_OBJECT

public:
    // `compact` is the popover's form; it draws the same block.
    ZentoCreditsAuthBlock(std::shared_ptr<ZentoCreditsStoreAdapter> store, QColor accentColor, ZentoLanguage language,
                          bool compact, QWidget* parent = nullptr);

    void setLanguage(ZentoLanguage language);
    bool isCompact() const { return compact_; }
    const ZentoCreditsAuthUIState& uiState() const { return *state_; }
    ZentoCreditsAuthModel model() const;

    // The controls' actions.
    void copyUserCode();
    void openDevicePage();
    void openConnectPage();
    void saveConnectionCode();

    ZentoDisclosureRow& reconnectDisclosure() const { return *reconnect_; }
    QWidget& authButtons() const { return *authButtons_; }
    ZentoIconTextButton& browserButton() const { return *browser_; }
    QWidget& progressRow() const { return *progressRow_; }
    QLabel& progressLabel() const { return *progressLabel_; }
    ZentoStyledButton& openConnectButton() const { return *openConnect_; }
    ZentoStyledButton& cancelButton() const { return *cancel_; }
    QWidget& devicePanel() const { return *devicePanel_; }
    ZentoCapsuleLabel& userCodeLabel() const { return *userCode_; }
    ZentoStyledButton& copyButton() const { return *copy_; }
    ZentoStyledButton& openDeviceButton() const { return *openDevice_; }
    ZentoDisclosureRow& otherOptionsDisclosure() const { return *otherOptions_; }
    QWidget& otherOptions() const { return *otherOptionsRow_; }
    ZentoIconTextButton& deviceCodeButton() const { return *deviceCode_; }
    ZentoIconTextButton& connectionCodeButton() const { return *connectionCode_; }
    QWidget& manualTokenRow() const { return *manualTokenRow_; }
    QLineEdit& manualTokenField() const { return *manualToken_; }
    ZentoStyledButton& saveButton() const { return *save_; }

private:
    void render();

    std::shared_ptr<ZentoCreditsStoreAdapter> store_;
    std::shared_ptr<ZentoCreditsAuthUIState> state_;
    QColor accentColor_;
    ZentoLanguage language_;
    bool compact_;

    ZentoDisclosureRow* reconnect_;
    QWidget* authButtons_;
    ZentoIconTextButton* browser_;
    QWidget* progressRow_;
    ZentoSpinner* progressSpinner_;
    QLabel* progressLabel_;
    ZentoStyledButton* openConnect_;
    ZentoStyledButton* cancel_;
    QWidget* devicePanel_;
    ZentoCapsuleLabel* userCode_;
    ZentoStyledButton* copy_;
    ZentoStyledButton* openDevice_;
    ZentoDisclosureRow* otherOptions_;
    QWidget* otherOptionsRow_;
    ZentoIconTextButton* deviceCode_;
    ZentoIconTextButton* connectionCode_;
    QWidget* manualTokenRow_;
    QLineEdit* manualToken_;
    ZentoStyledButton* save_;
};

} // namespace zentokit
