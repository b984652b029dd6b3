/*
 * Shows a label and a drop-down list for choosing the interface language. The user's pick reaches
 * choose, which maps the row to a language, lets state_ store it and call onSelect_, and then
 * calls refresh. refresh is the one place that writes the label, the system entry's text and the
 * current row, all from language_ and state_. Rows and languages are matched by position in
 * sortedCases().
 */
#include "ZentoKit/Design/ZentoLanguagePicker.hpp"

#include <cstddef>

#include <QComboBox>
#include <QPainter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QWheelEvent>
#include <QPalette>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

// Rows of the pop-up: the system entry, a divider, then the languages.
constexpr int kSystemRow = 0;
// The divider takes row 1, since QComboBox counts a separator as an item.
constexpr int kFirstLanguageRow = 2;

constexpr double kCornerRadius = 8;
constexpr double kTextInset = 10;
constexpr double kChevronPoints = 9;

// The closed pop-up drawn as a glass field: the surface fill, a subtle inner
// border, the current row in the primary text colour and a chevron. Its list
// keeps the platform's own look.
//
// A language is chosen only in the open list (a click, or Enter on a row):
// the closed pop-up lets the wheel scroll what lies around it, opens the list
// for the arrow keys, and ignores typed letters, where the toolkit's own
// would step to another language and report it as the user's choice.
class GlassComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Space:
        case Qt::Key_F4:
            showPopup();
            event->accept();
            return;
        default:
            // An ignored key event goes on to the parent widget, so Return or Escape can still
            // reach a surrounding dialog.
            event->ignore();
            return;
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const QRectF shape = rect();
        ZentoGlassShape::fill(painter, shape, kCornerRadius, toQColor(ZentoGlassTokens::surface2()));
        ZentoGlassShape::innerBorder(painter, shape, kCornerRadius, toQColor(ZentoGlassTokens::borderSubtle()));

        // In a field 200 wide the chevron spans 181 to 190, leaving the inset of 10 at the right
        // edge.
        const QRectF chevron(shape.right() - kTextInset - kChevronPoints, shape.center().y() - kChevronPoints / 2,
                             kChevronPoints, kChevronPoints);
        ZentoSymbol::paint(painter, chevron, QStringLiteral("chevron.down"), toQColor(ZentoGlassTokens::textSecondary()));

        // The right margin counts the inset twice, once on each side of the chevron. At a width of
        // 200 the text runs from 10 to 171, which leaves 10 before the chevron at 181.
        const QRectF textBox = shape.adjusted(kTextInset, 0, -(2 * kTextInset + kChevronPoints), 0);
        painter.setPen(toQColor(ZentoGlassTokens::textPrimary()));
        painter.setFont(font());
        const QString text =
            fontMetrics().elidedText(currentText(), Qt::ElideRight, static_cast<int>(textBox.width()));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
};

} // namespace

ZentoLanguagePicker::ZentoLanguagePicker(std::optional<std::string> title, ZentoLanguage language, bool showTitle,
                                         std::function<void(ZentoLanguage)> onSelect, QWidget* parent)
    : QWidget(parent), customTitle_(std::move(title)), language_(language), onSelect_(std::move(onSelect)),
      label_(new QLabel(this)), combo_(new GlassComboBox(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label_);
    layout->addWidget(combo_, 1);

    label_->setFont(ZentoFont::textStyle(ZentoTextStyle::body));
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::WindowText, toQColor(ZentoGlassTokens::textPrimary()));
    label_->setPalette(labelPalette);
    label_->setVisible(showTitle);

    combo_->setFont(ZentoFont::textStyle(ZentoTextStyle::body));
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The system entry starts without text because its wording depends on language_; refresh fills
    // it in.
    combo_->addItem(QString());
    combo_->insertSeparator(1);
    // The rows must keep the order of sortedCases(), because refresh and choose convert between
    // row and language by position alone.
    for (ZentoLanguage entry : ZentoLanguage::sortedCases()) {
        combo_->addItem(QString::fromStdString(entry.displayName()),
                        QString::fromUtf8(entry.rawValue().data(), static_cast<qsizetype>(entry.rawValue().size())));
    }
    if (!showTitle) {
        // Content centred between the limits.
        layout->setAlignment(combo_, Qt::AlignCenter);
        setMinimumWidth(kMinimumUntitledWidth);
        setMaximumWidth(kMaximumUntitledWidth);
    }
    // `activated` comes only from the user; `currentIndexChanged` also from code.
    connect(combo_, &QComboBox::activated, this, [this](int index) { choose(index); });
    // This comes last because refresh writes to the system row and selects among the language
    // rows, which must exist by then.
    refresh();
}

ZentoLanguagePicker* ZentoLanguagePicker::bound(std::optional<std::string> title, ZentoLanguage& selection,
                                                bool showTitle, QWidget* parent) {
    auto* picker = new ZentoLanguagePicker(std::move(title), selection, showTitle, {}, parent);
    // Set after construction because the callback needs the picker's address. It calls
    // setLanguage, so the list stays on the chosen row once choose has finished.
    picker->onSelect_ = [&selection, picker](ZentoLanguage chosen) {
        selection = chosen;
        picker->setLanguage(chosen);
    };
    return picker;
}

void ZentoLanguagePicker::setLanguage(ZentoLanguage language) {
    language_ = language;
    refresh();
}

ZentoLanguageSelection ZentoLanguagePicker::selection() const {
    return state_.isFollowingSystem() ? ZentoLanguageSelection::system()
                                      : ZentoLanguageSelection::explicitLanguage(language_);
}

QString ZentoLanguagePicker::title() const {
    // A custom title wins whenever one was given, even an empty one, and does not change with the
    // language.
    return QString::fromStdString(customTitle_ ? *customTitle_ : zentoText("Language", "Dil", language_));
}

void ZentoLanguagePicker::showEvent(QShowEvent* event) {
    // The preference may have changed while the picker was hidden; the texts and row are rewritten
    // only if the following flag did change.
    if (state_.syncFromDefaults()) {
        refresh();
    }
    QWidget::showEvent(event);
}

// Brings the label and list in line with language_ and state_. While the system is followed the
// row is 0; otherwise a language at index 2 of the sorted list lands on row 4. Setting the index
// here does not emit `activated`, so no choice is stored and choose is not entered again.
void ZentoLanguagePicker::refresh() {
    label_->setText(title());
    combo_->setItemText(kSystemRow, QString::fromStdString(ZentoLanguagePickerState::systemEntryText(language_)));
    const ZentoLanguageSelection current = selection();
    int row = kSystemRow;
    if (auto language = current.language()) {
        row = kFirstLanguageRow + ZentoLanguagePickerState::sortedIndex(*language);
    }
    combo_->setCurrentIndex(row);
}

// Row 0 is the system entry and row 2 gives the first sorted language, index 0. Row 1, the
// divider, matches neither branch and stores nothing.
void ZentoLanguagePicker::choose(int index) {
    if (index == kSystemRow) {
        state_.chooseSystem(onSelect_);
    } else if (index >= kFirstLanguageRow) {
        const auto row = static_cast<std::size_t>(index - kFirstLanguageRow);
        state_.chooseLanguage(ZentoLanguage::sortedCases().at(row), onSelect_);
    }
    // The list has already moved to the clicked row, and this sets it back to what language_ and
    // state_ say. After a language is picked, the new row therefore stays only if onSelect_ led to
    // a setLanguage call.
    refresh();
}

} // namespace zentokit
