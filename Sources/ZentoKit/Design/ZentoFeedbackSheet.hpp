#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "ZentoKit/Design/ZentoFeedbackSheetState.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QHBoxLayout;
class QScrollArea;
class QTimer;

namespace zentokit {

class ZentoCapsuleLabel;
class ZentoFeedbackSubmitButton;

// The in-app feedback form: the kind of note, e-mail, optional name, title,
// details and up to five screenshots from the clipboard or from disk, sent to
// the maker's web site; then the receipt with the reference code. A host puts
// it in a window-modal dialog. With `onClose` the header has a close button,
// the receipt a "Done" button, and Escape closes; without it there is none.
class ZentoFeedbackSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 560;
    static constexpr int kMinimumHeight = 540;

    // `services` replaces the clipboard, file chooser and submission (tests);
    // empty members take the live ones.
    ZentoFeedbackSheet(std::string appName, ZentoAppVersion version, ZentoProductPalette palette,
                       ZentoLanguage language, std::optional<std::string> baseURL,
                       std::function<void()> onClose, ZentoFeedbackSheetState::Services services = {},
                       QWidget* parent = nullptr);
    ~ZentoFeedbackSheet() override;

    const std::shared_ptr<ZentoFeedbackSheetState>& state() const { return state_; }

    // The header's subtitle for an application and language.
    static std::string subtitleText(const std::string& appName, ZentoLanguage language);

private:
    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildKindCard();
    QWidget* buildFieldsCard();
    QWidget* buildScreenshotCard();
    QWidget* buildActionRow();
    QWidget* buildReceiptCard();
    void render();
    void renderThumbnails();

    std::string appName_;
    ZentoAppVersion version_;
    ZentoProductPalette palette_;
    ZentoLanguage language_;
    std::function<void()> onClose_;
    std::shared_ptr<ZentoFeedbackSheetState> state_;

    QWidget* form_ = nullptr;
    QWidget* receiptCard_ = nullptr;
    std::vector<QWidget*> kindTiles_;
    QLineEdit* email_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QLabel* status_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QHBoxLayout* thumbnails_ = nullptr;
    std::vector<platform::UUID> shownThumbnails_;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    ZentoFeedbackSubmitButton* submit_ = nullptr;
    QLabel* receiptMessage_ = nullptr;
    ZentoCapsuleLabel* referencePill_ = nullptr;
    QLabel* attachmentCount_ = nullptr;
};

// The sheet's filled accent button ("Send Feedback", "Done"): a rounded
// rectangle in the palette's accent with the label in white, and a small
// spinner before the label while busy.
class ZentoFeedbackSubmitButton : public QAbstractButton {
    Q_OBJECT

public:
    ZentoFeedbackSubmitButton(const QString& text, QColor accent, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
    bool busy_ = false;
    int phase_ = 0;
    QTimer* timer_;
};

} // namespace zentokit
