/*
 * Puts a clickable version capsule, and on request a feedback button, into one row and opens the
 * version-and-logs sheet from it. The badge does the drawing and the button around it takes the
 * clicks. openSheet builds a new dialog and view for each opening and keeps guarded pointers to
 * them: closing deletes the dialog and its child view, after which the pointers read null and
 * isPresented answers false.
 */
#include "ZentoKit/Design/ZentoVersionBadgeButton.hpp"

#include <algorithm>

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFeedbackButton.hpp"
#include "ZentoKit/Design/ZentoVersionAndLogsView.hpp"
#include "ZentoKit/Design/ZentoVersionBadge.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

// A flat button that is only its badge.
class BadgeButton : public QAbstractButton {
public:
    BadgeButton(const ZentoAppVersion& version, bool showBuild) {
        setAttribute(Qt::WA_TranslucentBackground);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        badge_ = new ZentoVersionBadge(version, showBuild);
        // The badge covers the whole button and would otherwise be the widget under the cursor;
        // this lets the presses through to the button.
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(badge_);
    }

    QSize sizeHint() const override { return badge_->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so a body is required; the child badge
    // paints itself.
    void paintEvent(QPaintEvent*) override {}

private:
    ZentoVersionBadge* badge_;
};

} // namespace

// The fallback logger is looked up with appName_ and not with the parameter, which has been moved
// from by then. This relies on appName_ being declared before logger_.
ZentoVersionBadgeButton::ZentoVersionBadgeButton(std::string appName, ZentoAppVersion version,
                                                 std::shared_ptr<ZentoAppLogger> logger, ZentoProductPalette palette,
                                                 ZentoLanguage language, bool showBuild, bool showFeedbackButton,
                                                 QWidget* parent)
    : QWidget(parent), appName_(std::move(appName)), version_(std::move(version)),
      logger_(logger ? std::move(logger) : ZentoAppLogger::shared(appName_)), palette_(palette), language_(language) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    badge_ = new BadgeButton(version_, showBuild);
    badge_->setToolTip(QString::fromStdString(tooltipText(version_, language_)));
    connect(badge_, &QAbstractButton::clicked, this, [this] { openSheet(); });
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    if (showFeedbackButton) {
        row->addWidget(new ZentoFeedbackButton(appName_, version_, ZentoFeedbackKind::feature, language_,
                                               ZentoFeedbackButtonStyle::compactIcon, std::nullopt),
                       0, Qt::AlignVCenter);
    }
}

std::string ZentoVersionBadgeButton::tooltipText(const ZentoAppVersion& version, ZentoLanguage language) {
    const std::string detailed = "v" + version.shortVersion + " (" + version.buildNumber + ")";
    return zentoText("Version " + detailed + " — Click to view Release History & Logs",
                     "Sürüm " + detailed + " — Sürüm Geçmişi ve Logları görmek için tıklayın", language);
}

bool ZentoVersionBadgeButton::isPresented() const { return sheet_ && sheet_->isVisible(); }

// A call while the sheet is visible does nothing, so a second sheet is not stacked on the first.
void ZentoVersionBadgeButton::openSheet() {
    if (isPresented()) {
        return;
    }
    auto* dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks input to the host's window, the dialog's parent, while other top-level windows stay
    // usable.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QString::fromStdString(ZentoVersionAndLogsView::titleText(appName_, language_)));
    dialog->setMinimumSize(kSheetMinimumWidth, kSheetMinimumHeight);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // A fresh view at every opening: the filter and the lists start anew.
    auto* view = new ZentoVersionAndLogsView(appName_, version_, logger_, palette_, language_, {},
                                             [dialog] { dialog->close(); });
    layout->addWidget(view);
    // Never narrower than the sheet's widest row.
    dialog->setMinimumWidth(std::max(kSheetMinimumWidth, view->minimumSizeHint().width()));
    // Both pointers are set before open(), which shows the dialog and returns at once instead of
    // waiting for it to close.
    sheet_ = dialog;
    sheetView_ = view;
    dialog->open();
}

} // namespace zentokit
