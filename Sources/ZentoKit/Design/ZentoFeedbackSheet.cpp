/*
 * Builds a feedback form whose data lives in a ZentoFeedbackSheetState, while the widgets here
 * only show it. Edits and clicks call methods of the state; its change callback runs render(),
 * which copies the state back into the widgets. The form and the receipt card are both built once
 * in the constructor and take turns by visibility. All widgets have to exist before render() runs,
 * and the writes back into the text fields are guarded so that they neither loop nor disturb the
 * cursor. The small painted widgets and the file picker used by the sheet come first.
 */
#include "ZentoKit/Design/ZentoFeedbackSheet.hpp"

#include <cmath>

#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoBrandMark.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGlassInputField.hpp"
#include "ZentoKit/Design/ZentoFilledPanel.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/ZentoClipboardScreenshotReader.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

namespace zentokit {

namespace {

constexpr double kCardPadding = 14;
constexpr double kCardRadius = 14;
constexpr double kReceiptPadding = 20;
// The picture's 112 plus a margin of 6 on each side, as set on the tile in renderThumbnails().
constexpr int kThumbnailWidth = 124;
constexpr int kThumbnailImageWidth = 112;
constexpr int kThumbnailImageHeight = 68;
constexpr double kThumbnailImageRadius = 8;
constexpr double kThumbnailRadius = 10;
constexpr int kDetailsMinimumHeight = 105;
// Room for five lines; longer notes scroll inside the editor.
constexpr int kDetailsHeight = 118;
constexpr double kSpinnerSide = 10;

QColor white() { return QColor(255, 255, 255); }
QFont caption(ZentoFontWeight weight = ZentoFontWeight::regular) {
    return ZentoFont::textStyle(ZentoTextStyle::caption, weight);
}
QFont caption2() { return ZentoFont::textStyle(ZentoTextStyle::caption2); }
// A word-wrapped label whose height is taken for the width it gets.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour) {
    QLabel* label = zentoCreditsLabel(text, font, colour, true);
    // sizePolicy() returns a copy, so the changed policy has to be set on the label again to take
    // effect.
    QSizePolicy policy = label->sizePolicy();
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    // At least one line; without it the minimum is a word per line, which
    // would make a scroll area around it scroll over empty space.
    label->setMinimumHeight(static_cast<int>(std::ceil(QFontMetricsF(font).height())));
    return label;
}

// Makes a new style for each button, because the unique_ptr hands ownership to the button that
// receives it.
std::unique_ptr<ZentoButtonStyle> glass() { return std::make_unique<ZentoGlassButtonStyle>(false); }

ZentoIconTextButton* glassButton(const QString& text, const QString& symbol) {
    auto* button = new ZentoIconTextButton(text, glass(), toQColor(ZentoGlassTokens::textPrimary()), caption());
    button->setSymbol(symbol);
    return button;
}

// One kind of note: symbol and title on a rounded tile that shows the choice.
class KindTile : public QAbstractButton {
public:
    KindTile(ZentoFeedbackKind kind, ZentoLanguage language, QColor accent, QWidget* parent = nullptr)
        : QAbstractButton(parent), kind_(kind), accent_(accent) {
        // The title is stored as the button's text, so sizeHint() and paintEvent() read it from
        // there and the kind is needed only for the symbol and for matching in render().
        setText(toQString(title(kind, language)));
        setCheckable(true);
        setAttribute(Qt::WA_TranslucentBackground);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("kindTile"));
    }

    ZentoFeedbackKind kind() const { return kind_; }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(caption(ZentoFontWeight::semibold));
        // The width is a margin of 10 on both sides, the symbol's 13, a gap of 8 and the text: a
        // text of 80.4 gives 121.4, rounded up to 122. It is measured in semibold, the weight of
        // the selected state, so selecting a tile does not change its hint. The height is the
        // taller of symbol and text plus 16.
        return {static_cast<int>(std::ceil(20 + 13 + 8 + metrics.horizontalAdvance(text()))),
                static_cast<int>(std::ceil(std::max(13.0, metrics.height()) + 16))};
    }
    // Narrower than the hint on purpose: the two grid columns may shrink, and paintEvent() then
    // shortens the title with an ellipsis.
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const bool selected = isChecked();
        const QRectF shape = rect();
        ZentoGlassShape::fill(painter, shape, 10, toQColor(selected ? ZentoGlassTokens::surface3() : ZentoGlassTokens::surface1()));
        // Works on a copy, because the symbol below is painted with accent_ at its own alpha.
        QColor outline = accent_;
        outline.setAlphaF(0.85f);
        ZentoGlassShape::innerBorder(painter, shape, 10, selected ? outline : toQColor(ZentoGlassTokens::borderSubtle()));
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        const double symbol = 13;
        const double symbolX = rightToLeft ? width() - 10 - symbol : 10;
        ZentoSymbol::paint(painter, QRectF(symbolX, (height() - symbol) / 2, symbol, symbol),
                           toQString(std::string(symbolName(kind_))),
                           selected ? accent_ : toQColor(ZentoGlassTokens::textSecondary()));
        const QFont font = caption(selected ? ZentoFontWeight::semibold : ZentoFontWeight::medium);
        painter.setFont(font);
        painter.setPen(white());
        // The text starts at 10 + 13 + 8 = 31 and ends 10 before the right edge. A tile 200 wide
        // leaves 159 for it; right to left the same 159 start at 10, and the symbol stands at 177.
        // The lower bound of 0 keeps the width from going negative on a tile narrower than 41.
        const QRectF textRect(10 + symbol + 8, 0, std::max(0.0, width() - 20 - symbol - 8), height());
        const QRectF placed = rightToLeft ? QRectF(10, 0, textRect.width(), height()) : textRect;
        // Shortened with the same font that is painted, since the selected weight takes more room
        // than the normal one.
        painter.drawText(placed, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(text(), Qt::ElideRight, placed.width()));
    }

private:
    ZentoFeedbackKind kind_;
    QColor accent_;
};

// The image of a screenshot cut to fill 112 x 68 with rounded corners.
class ThumbnailImage : public QWidget {
public:
    explicit ThumbnailImage(QImage image, QWidget* parent = nullptr) : QWidget(parent), image_(std::move(image)) {
        setFixedSize(kThumbnailImageWidth, kThumbnailImageHeight);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Has to be set before the image is drawn; it is what rounds the corners.
        painter.setClipPath(ZentoGlassShape::roundedRect(rect(), kThumbnailImageRadius));
        // Scales until both sides are covered, keeping the proportions. An image of 1600 x 800
        // becomes 136 x 68, so the target starts at x = -12 and 12 units are lost on the left and
        // on the right.
        const QSize filled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - filled.width()) / 2.0, (height() - filled.height()) / 2.0, filled.width(),
                            filled.height());
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

// Chooses images with the desktop's file dialog.
class DialogFilePicker final : public ZentoScreenshotFilePicker {
public:
    explicit DialogFilePicker(QWidget* parent, ZentoLanguage language) : parent_(parent), language_(language) {}

    std::optional<std::vector<std::filesystem::path>> chooseFiles() override {
        // The patterns name each extension in lower and upper case, so both are offered where the
        // dialog compares names by case.
        const QString filter =
            zentoLocalText("Images", "Görseller", language_) +
            QStringLiteral(" (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.webp *.WEBP *.gif *.GIF)");
        const QStringList names = QFileDialog::getOpenFileNames(parent_, zentoLocalText("Choose Image…", "Görsel Seç…", language_),
                                                                QString(), filter);
        // The dialog returns an empty list when it is cancelled. That becomes nullopt, so a
        // returned vector holds at least one path.
        if (names.isEmpty()) {
            return std::nullopt;
        }
        std::vector<std::filesystem::path> files;
        for (const QString& name : names) {
            files.emplace_back(name.toStdString());
        }
        return files;
    }

private:
    // A plain pointer that is not owned: the widget has to be alive whenever chooseFiles() runs.
    QWidget* parent_;
    ZentoLanguage language_;
};

} // namespace

// --- Submit button ---------------------------------------------------------------------------

ZentoFeedbackSubmitButton::ZentoFeedbackSubmitButton(const QString& text, QColor accent, QWidget* parent)
    : QAbstractButton(parent), accent_(accent), timer_(ZentoSpinner::stepTimer(this, phase_)) {
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // sizeHint() and paintEvent() both measure with font(), so setting it once here keeps the
    // requested size and the drawing in step.
    setFont(ZentoFont::textStyle(ZentoTextStyle::callout, ZentoFontWeight::semibold));
}

// Switches the spinner on or off. The sheet calls this on every render(), so an unchanged value
// returns at once; starting a running timer again would restart its interval and make the spinner
// stutter.
void ZentoFeedbackSubmitButton::setBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy_) {
        timer_->start();
    } else {
        timer_->stop();
    }
    // The hint grows by the spinner's 10 and its gap of 6 while busy, so the layout has to ask for
    // it again.
    updateGeometry();
    update();
}

QSize ZentoFeedbackSubmitButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // 14 of padding on each side plus the text: a text of 90 asks for 118 when idle and 134 when
    // busy.
    const double width = std::ceil(metrics.horizontalAdvance(text())) + 28 + (busy_ ? kSpinnerSide + 6 : 0);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 14))};
}

void ZentoFeedbackSubmitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Set before anything is drawn, so it dims the fill, the spinner and the text alike. Being
    // disabled wins over being pressed.
    if (!isEnabled()) {
        painter.setOpacity(0.55);
    } else if (isDown()) {
        painter.setOpacity(0.8);
    }
    ZentoGlassShape::fill(painter, rect(), 7, accent_);
    const QFontMetricsF metrics(font());
    const double textWidth = std::ceil(metrics.horizontalAdvance(text()));
    const double content = textWidth + (busy_ ? kSpinnerSide + 6 : 0);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The left edge of spinner and text centred together. At width 134 with a text of 90, the busy
    // content is 106 wide and x is 14: left to right the spinner stands at 14 and the text at 30;
    // right to left the text stays at 14 and the spinner goes to 110.
    double x = (width() - content) / 2;
    if (busy_) {
        const double spinnerX = rightToLeft ? x + textWidth + 6 : x;
        ZentoSpinner::paint(painter, QRectF(spinnerX, (height() - kSpinnerSide) / 2, kSpinnerSide, kSpinnerSide), white(),
                            phase_);
        if (!rightToLeft) {
            x += kSpinnerSide + 6;
        }
    }
    painter.setPen(white());
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

// --- Sheet -------------------------------------------------------------------------------------

ZentoFeedbackSheet::ZentoFeedbackSheet(std::string appName, ZentoAppVersion version, ZentoProductPalette palette,
                                       ZentoLanguage language, std::optional<std::string> baseURL,
                                       std::function<void()> onClose, ZentoFeedbackSheetState::Services services,
                                       QWidget* parent)
    : QWidget(parent), appName_(std::move(appName)), version_(std::move(version)), palette_(palette),
      language_(language), onClose_(std::move(onClose)) {
    // A caller may pass its own services; only the ones left out get the real clipboard and file
    // dialog. Both have to be filled in before the services are moved into the state below.
    if (!services.readClipboard) {
        services.readClipboard = [] { return ZentoClipboardScreenshotReader::readClipboard(); };
    }
    if (!services.filePicker) {
        services.filePicker = std::make_shared<DialogFilePicker>(this, language_);
    }
    // Name and version are passed from the members, because the parameters were already moved from
    // and the header and the action row still need the values later.
    state_ = ZentoFeedbackSheetState::make(appName_, version_, language_, std::move(baseURL), std::move(services));

    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    // Child widgets inherit this direction, and the painted tiles and the submit button read it
    // through layoutDirection() to mirror themselves.
    if (language_.isRTL()) {
        setLayoutDirection(Qt::RightToLeft);
    }

    auto* scroll = new QScrollArea(this);
    zentoMakeClearScrollArea(*scroll);
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 16);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->addWidget(buildHeader());
    // These two calls also fill the member pointers, such as email_, submit_ and receiptMessage_,
    // that render() uses without a null test. Both therefore have to run before the first
    // render().
    form_ = buildForm();
    receiptCard_ = buildReceiptCard();
    stack->addWidget(form_);
    stack->addWidget(receiptCard_);
    // Takes the spare height, so the visible card stays at the top of a tall window.
    stack->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    auto* outer = zentoColumn(this, 0);
    outer->addWidget(scroll);
    ZentoGroundBackground::underlay(*this, palette_);

    // Escape belongs to the sheet either way, so a dialog around a sheet
    // without `onClose` does not close on it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Lets the key work while the focus is in the sheet itself or in one of its children, such as
    // a text field.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (onClose_) {
            onClose_();
        }
    });

    // Registered only after everything is built, so a change cannot reach render() while its
    // pointers are unset. The direct call then fills the widgets from the state's starting values.
    state_->setOnChange([this] { render(); });
    render();
}

ZentoFeedbackSheet::~ZentoFeedbackSheet() {
    // A submission still running keeps the state alive; it must not reach back here.
    state_->setOnChange({});
}

std::string ZentoFeedbackSheet::subtitleText(const std::string& appName, ZentoLanguage language) {
    return zentoText("Spotted a bug in " + appName +
                         ", have a feature wish, or a new app idea? Share your email and an optional screenshot.",
                     appName +
                         " içinde bir hata mı gördünüz, özellik öneriniz ya da yeni bir program fikriniz mi var? "
                         "E-postanız ve ekran görüntüsüyle bize yazın.",
                     language);
}

QWidget* ZentoFeedbackSheet::buildHeader() {
    auto* header = zentoTransparentWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // A name that resolves to a known application gets that application's mark; any other name
    // falls back to the mark of the running one.
    const auto identity = resolveZentoAppIdentity(appName_);
    auto* mark = new ZentoBrandMark(28, identity ? ZentoBrandMarkStyle::app(*identity) : ZentoBrandMarkStyle::currentApp());
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = zentoColumn(nullptr, 4);
    auto* textsBox = zentoTransparentWidget();
    // Gives the column its widget before the labels are added, so they become children of textsBox
    // as they arrive.
    textsBox->setLayout(texts);
    texts->addWidget(wrapped(zentoLocalText("We continuously improve our programs by listening to you",
                                          "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz", language_),
                                       ZentoFont::system(16, ZentoFontWeight::bold), white()));
    texts->addWidget(wrapped(toQString(subtitleText(appName_, language_)), caption(),
                                       toQColor(ZentoGlassTokens::textSecondary())));
    row->addWidget(textsBox, 1, Qt::AlignTop);
    // The button exists only when there is something to call, which is why its handler does not
    // test onClose_ again, unlike the one for Escape.
    if (onClose_) {
        auto* close = new ZentoSymbolButton(QStringLiteral("xmark.circle.fill"), 18, toQColor(ZentoGlassTokens::textSecondary()));
        close->setObjectName(QStringLiteral("closeButton"));
        connect(close, &QAbstractButton::clicked, this, [this] { onClose_(); });
        row->addWidget(close, 0, Qt::AlignTop);
    }
    return header;
}

QWidget* ZentoFeedbackSheet::buildForm() {
    auto* form = zentoTransparentWidget();
    auto* stack = zentoColumn(form, 14);
    stack->addWidget(buildKindCard());
    stack->addWidget(buildFieldsCard());
    stack->addWidget(buildScreenshotCard());

    // The row is built once and stays in the layout; render() shows it only while the state
    // carries an error message. Its ground is the danger colour at 0.22, worked out on the spot by
    // the lambda.
    errorRow_ = new ZentoFilledPanel(
        [] {
            QColor fill = toQColor(ZentoGlassTokens::danger());
            fill.setAlphaF(0.22f);
            return fill;
        }(),
        10);
    errorRow_->setObjectName(QStringLiteral("errorRow"));
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(10, 10, 10, 10);
    errorLine->setSpacing(8);
    errorLine->addWidget(new ZentoSymbol(QStringLiteral("exclamationmark.triangle.fill"), toQColor(ZentoGlassTokens::warning()), 12),
                         0, Qt::AlignVCenter);
    errorText_ = wrapped(QString(), caption(), white());
    errorLine->addWidget(errorText_, 1);
    stack->addWidget(errorRow_);

    stack->addWidget(buildActionRow());
    return form;
}

QWidget* ZentoFeedbackSheet::buildKindCard() {
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 10);
    stack->addWidget(zentoCreditsLabel(zentoLocalText("What is this about?", "Konu türü", language_),
                                       caption(ZentoFontWeight::semibold), toQColor(ZentoGlassTokens::textSecondary())));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Equal stretch gives both columns the same width, whatever the length of the titles in them.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QColor accent = toQColor(accentColor(palette_));
    int index = 0;
    for (ZentoFeedbackKind kind : allFeedbackKinds()) {
        auto* tile = new KindTile(kind, language_, accent);
        // The handler only reports the choice; which tile looks selected is decided in render().
        connect(tile, &QAbstractButton::clicked, this, [this, kind] { state_->selectKind(kind); });
        // Fills the grid row by row, two tiles each: index 3 goes to row 1, column 1.
        grid->addWidget(tile, index / 2, index % 2);
        // Kept as plain QWidget pointers, because KindTile is known only inside this source file.
        // render() casts them back, so nothing but a KindTile may be added to this list.
        kindTiles_.push_back(tile);
        ++index;
    }
    stack->addLayout(grid);
    return new ZentoGlassCard(content, kCardPadding, kCardRadius);
}

QWidget* ZentoFeedbackSheet::buildFieldsCard() {
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 12);
    // Puts a small caption above a control and returns the box that holds both.
    const auto labelled = [this](const QString& label, QWidget* control) {
        auto* box = zentoTransparentWidget();
        auto* inner = zentoColumn(box, 4);
        inner->addWidget(zentoCreditsLabel(label, caption(ZentoFontWeight::semibold), toQColor(ZentoGlassTokens::textSecondary())));
        inner->addWidget(control);
        return box;
    };
    // Takes the member pointer by reference, so one call both creates the line edit, stores it for
    // render() and the connections below, and returns the holder for the layout.
    const auto field = [](QLineEdit*& edit, const QString& placeholder) {
        auto* holder = zentoTransparentWidget();
        auto* layout = zentoColumn(holder, 0);
        edit = new QLineEdit(holder);
        edit->setPlaceholderText(placeholder);
        // The edit has to be in the layout before it is dressed as a glass field, because that
        // call replaces it at this position.
        layout->addWidget(edit);
        zentoGlassInputField(*edit, 6, 8, 5); // takes the field's place in the layout
        return holder;
    };
    auto* pair = new QHBoxLayout;
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(10);
    pair->addWidget(labelled(zentoLocalText("Your Email *", "E-posta Adresiniz *", language_),
                             field(email_, zentoLocalText("you@example.com", "adiniz@example.com", language_))),
                    1);
    pair->addWidget(labelled(zentoLocalText("Name (optional)", "Adınız (opsiyonel)", language_),
                             field(name_, zentoLocalText("Optional", "Opsiyonel", language_))),
                    1);
    stack->addLayout(pair);
    stack->addWidget(labelled(zentoLocalText("Short Title *", "Kısa Başlık *", language_),
                              field(subject_, zentoLocalText("Summarize in one line…", "Konuyu tek cümlede özetleyin…", language_))));

    auto* panel =
        new ZentoFilledPanel(toQColor(ZentoGlassTokens::surface1()), 8, toQColor(ZentoGlassTokens::borderSubtle()));
    auto* panelLayout = zentoColumn(panel, 0);
    panelLayout->setContentsMargins(6, 6, 6, 6);
    details_ = new QPlainTextEdit(panel);
    details_->setFrameShape(QFrame::NoFrame);
    details_->setFont(ZentoFont::system(13));
    // The painted panel shows through the editor.
    details_->viewport()->setAutoFillBackground(false);
    details_->setAutoFillBackground(false);
    // Starts from the editor's own palette so that its other roles stay as they were. The editor
    // and its viewport each get the transparent colours, since either of them could otherwise
    // cover the panel.
    QPalette editorPalette = details_->palette();
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    editorPalette.setColor(QPalette::Window, Qt::transparent);
    editorPalette.setColor(QPalette::Text, toQColor(ZentoGlassTokens::textPrimary()));
    details_->setPalette(editorPalette);
    details_->viewport()->setPalette(editorPalette);
    details_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    panelLayout->addWidget(details_);
    panel->setMinimumHeight(kDetailsMinimumHeight);
    panel->setFixedHeight(kDetailsHeight);
    stack->addWidget(labelled(zentoLocalText("Details *", "Detaylar / Fikriniz *", language_), panel));

    // textEdited reports only what the user types, not setText(), so the values render() writes
    // into these three fields do not come back as new edits.
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->setEmail(text.toStdString()); });
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->setSenderName(text.toStdString()); });
    connect(subject_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->setSubject(text.toStdString()); });
    // textChanged also fires when render() calls setPlainText(). The comparison stops that echo:
    // the text then equals the state's message, and setMessage() is not called again.
    connect(details_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = details_->toPlainText().toStdString();
        if (text != state_->message()) {
            state_->setMessage(text);
        }
    });
    return new ZentoGlassCard(content, kCardPadding, kCardRadius);
}

QWidget* ZentoFeedbackSheet::buildScreenshotCard() {
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(new ZentoSymbol(QStringLiteral("photo.on.rectangle.angled"), white(), 12), 0, Qt::AlignVCenter);
    header->addWidget(zentoCreditsLabel(zentoLocalText("Screenshots (optional, up to 5)", "Ekran Görüntüleri (opsiyonel, en fazla 5)",
                                           language_),
                                        caption(ZentoFontWeight::semibold), white()));
    header->addStretch();
    auto* paste = glassButton(zentoLocalText("Paste Clipboard", "Panodan Yapıştır", language_), QStringLiteral("doc.on.clipboard"));
    auto* pick = glassButton(zentoLocalText("Choose Image…", "Görsel Seç…", language_), QStringLiteral("plus.circle"));
    // Neither button touches the strip or the hint directly; whatever the state accepts or reports
    // appears through render().
    connect(paste, &QAbstractButton::clicked, this, [this] { state_->pasteFromClipboard(); });
    connect(pick, &QAbstractButton::clicked, this, [this] { state_->pickScreenshotsFromDisk(); });
    header->addWidget(paste);
    header->addWidget(pick);
    stack->addLayout(header);

    // Empty and without a fixed place in the look: render() fills it and hides it whenever the
    // state has no hint.
    status_ = wrapped(QString(), caption2(), toQColor(ZentoGlassTokens::textSecondary()));
    stack->addWidget(status_);

    strip_ = new QScrollArea;
    zentoMakeClearScrollArea(*strip_);
    // No vertical bar is needed, because renderThumbnails() sets the strip's height to that of its
    // tallest tile.
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = zentoTransparentWidget();
    thumbnails_ = new QHBoxLayout(row);
    thumbnails_->setContentsMargins(0, 0, 0, 0);
    thumbnails_->setSpacing(10);
    // This stretch stays the last item for the life of the strip. It packs the tiles at the
    // leading edge, and renderThumbnails() counts on it when it clears and inserts.
    thumbnails_->addStretch();
    strip_->setWidget(row);
    row->setAutoFillBackground(false); // setWidget turned it on
    stack->addWidget(strip_);
    return new ZentoGlassCard(content, kCardPadding, kCardRadius);
}

QWidget* ZentoFeedbackSheet::buildActionRow() {
    auto* rowWidget = zentoTransparentWidget();
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* browser = glassButton(zentoLocalText("Open in Browser", "Tarayıcıda Aç", language_), QStringLiteral("safari"));
    connect(browser, &QAbstractButton::clicked, this, [this] { state_->openInBrowser(); });
    row->addWidget(browser);
    // Pushes the version and the submit button to the far end of the row, away from the browser
    // button.
    row->addStretch();
    QFont versionFont = ZentoFont::textStyle(ZentoTextStyle::caption2);
    // Replaces only the family, so the size of the caption style is kept.
    versionFont.setFamilies({ZentoFont::monospacedFamily()});
    row->addWidget(zentoCreditsLabel(toQString(appName_ + " v" + version_.shortVersion), versionFont,
                                     toQColor(ZentoGlassTokens::textMuted())));
    // Starts without a text: render() sets the wording, the spinner and the enabled state from the
    // submission's progress.
    submit_ = new ZentoFeedbackSubmitButton(QString(), toQColor(accentColor(palette_)));
    submit_->setObjectName(QStringLiteral("submitButton"));
    connect(submit_, &QAbstractButton::clicked, this, [this] { state_->submitFeedback(); });
    row->addWidget(submit_);
    return rowWidget;
}

QWidget* ZentoFeedbackSheet::buildReceiptCard() {
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new ZentoSymbol(QStringLiteral("checkmark.seal.fill"), toQColor(ZentoGlassTokens::success()), 22));
    titleRow->addWidget(wrapped(zentoLocalText("Thank you for sharing!", "Zaman ayırıp yazdığınız için teşekkürler!", language_),
                                          ZentoFont::textStyle(ZentoTextStyle::headline), white()),
                        1);
    stack->addLayout(titleRow);
    // The message, the reference pill and the attachment count stay empty here; render() fills
    // them once a receipt exists.
    receiptMessage_ = wrapped(QString(), ZentoFont::textStyle(ZentoTextStyle::callout),
                                        toQColor(ZentoGlassTokens::textSecondary()));
    stack->addWidget(receiptMessage_);

    auto* pillRow = new QHBoxLayout;
    pillRow->setSpacing(10);
    QFont pillFont = ZentoFont::textStyle(ZentoTextStyle::caption, ZentoFontWeight::bold);
    pillFont.setFamilies({ZentoFont::monospacedFamily()});
    referencePill_ = new ZentoCapsuleLabel(pillFont, 10, 5, 8);
    referencePill_->setObjectName(QStringLiteral("referencePill"));
    pillRow->addWidget(referencePill_);
    attachmentCount_ = zentoCreditsLabel(QString(), caption(), toQColor(ZentoGlassTokens::textSecondary()));
    attachmentCount_->setObjectName(QStringLiteral("attachmentCount"));
    pillRow->addWidget(attachmentCount_);
    pillRow->addStretch();
    stack->addLayout(pillRow);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    auto* another = new ZentoIconTextButton(zentoLocalText("Send Another Note", "Yeni Bildirim Gönder", language_), glass(),
                                            toQColor(ZentoGlassTokens::textPrimary()), caption());
    // Only asks the state to start over. The form comes back when a later render() finds no
    // receipt.
    connect(another, &QAbstractButton::clicked, this, [this] { state_->sendAnother(); });
    buttons->addWidget(another);
    buttons->addStretch();
    // Like the header's close button, this one is made only when onClose_ was given. It borrows
    // the submit button's look but is never set busy, so it shows no spinner.
    if (onClose_) {
        auto* done = new ZentoFeedbackSubmitButton(zentoLocalText("Done", "Tamam", language_), toQColor(accentColor(palette_)));
        done->setObjectName(QStringLiteral("doneButton"));
        connect(done, &QAbstractButton::clicked, this, [this] { onClose_(); });
        buttons->addWidget(done);
    }
    stack->addLayout(buttons);
    return new ZentoGlassCard(content, kReceiptPadding, kCardRadius);
}

// Brings all widgets in line with the state. It runs on each change the state reports, typing
// included, so it has to be cheap and give the same result when repeated; the guards below and in
// renderThumbnails() serve that.
void ZentoFeedbackSheet::render() {
    const auto& state = *state_;
    const bool received = state.receipt().has_value();
    form_->setVisible(!received);
    receiptCard_->setVisible(received);

    for (QWidget* widget : kindTiles_) {
        auto* tile = static_cast<KindTile*>(widget);
        // A checkable button flips its own check on a click, so the mark is set anew from the
        // state's kind on each tile.
        tile->setChecked(tile->kind() == state.kind());
    }
    const auto sync = [](QLineEdit* edit, const std::string& value) {
        // Writes only when the text differs. setText() moves the cursor to the end and drops the
        // selection and the undo history, which would disturb someone typing in the middle of a
        // word.
        if (edit->text().toStdString() != value) {
            edit->setText(toQString(value));
        }
    };
    sync(email_, state.email());
    sync(name_, state.senderName());
    sync(subject_, state.subject());
    // The same guard for the long text, where setPlainText() would also reset the cursor and the
    // undo history.
    if (details_->toPlainText().toStdString() != state.message()) {
        details_->setPlainText(toQString(state.message()));
    }

    status_->setVisible(state.statusHint().has_value());
    // An absent hint writes an empty string, so no old wording is left in the hidden label; the
    // error text below works the same way.
    status_->setText(toQString(state.statusHint().value_or("")));
    errorRow_->setVisible(state.errorMessage().has_value());
    errorText_->setText(toQString(state.errorMessage().value_or("")));
    renderThumbnails();

    submit_->setText(toQString(state.submitText()));
    submit_->setBusy(state.isSubmitting());
    // A disabled button sends no clicks, so a second submission cannot be started from it while
    // one is running.
    submit_->setEnabled(!state.isSubmitting());
    submit_->updateGeometry();

    if (received) {
        // The receipt may be dereferenced only inside this branch, where it is known to be
        // present.
        const auto& receipt = *state.receipt();
        receiptMessage_->setText(toQString(receipt.message));
        referencePill_->setContent(zentoLocalText("Reference", "Takip Kodu", language_) + QStringLiteral(": ") +
                                       toQString(receipt.referenceCode),
                                   toQColor(ZentoGlassTokens::textPrimary()), toQColor(ZentoGlassTokens::surface2()));
        attachmentCount_->setText(QStringLiteral("\U0001F4CE ") + QString::number(receipt.attachmentsCount));
        // The count is shown from one attachment upwards; a note sent without any shows the
        // reference alone.
        attachmentCount_->setVisible(receipt.attachmentsCount >= 1);
    }
}

// Rebuilds the strip of screenshot tiles, but only when the list of ids has changed. Ids are
// compared in order, so adding, removing or reordering leads to a rebuild, while different data
// under an unchanged id would not.
void ZentoFeedbackSheet::renderThumbnails() {
    const auto& screenshots = state_->screenshots();
    std::vector<platform::UUID> ids;
    for (const auto& screenshot : screenshots) {
        ids.push_back(screenshot.id);
    }
    // Set before the early return below, so an empty strip is hidden even when there is nothing to
    // rebuild.
    strip_->setVisible(!screenshots.empty());
    // render() also runs for changes in the text fields; without this test each of them would
    // decode all the images again and recreate the tiles.
    if (ids == shownThumbnails_) {
        return;
    }
    shownThumbnails_ = ids;
    // Takes the first item until only the trailing stretch is left: three tiles make four items,
    // so the loop runs three times.
    while (thumbnails_->count() > 1) {
        QLayoutItem* item = thumbnails_->takeAt(0);
        // takeAt() gives up the item but deletes neither it nor its widget, so both are deleted
        // here, the widget first because it is reached through the item.
        delete item->widget();
        delete item;
    }
    int index = 0;
    int tallest = 0;
    for (const auto& screenshot : screenshots) {
        auto* thumbnail = new ZentoFilledPanel(toQColor(ZentoGlassTokens::surface1()), kThumbnailRadius);
        thumbnail->setObjectName(QStringLiteral("thumbnail"));
        thumbnail->setFixedWidth(kThumbnailWidth);
        auto* stack = zentoColumn(thumbnail, 4);
        stack->setContentsMargins(6, 6, 6, 6);
        // Data that cannot be decoded gives a null image. The tile then has no picture but still
        // shows the size and the remove button, and the hasImage property records the difference.
        const QImage image = QImage::fromData(screenshot.data.data(), static_cast<int>(screenshot.data.size()));
        thumbnail->setProperty("hasImage", !image.isNull());
        if (!image.isNull()) {
            stack->addWidget(new ThumbnailImage(image));
        }
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        QFont sizeFont = caption2();
        sizeFont.setFamilies({ZentoFont::monospacedFamily()});
        line->addWidget(zentoCreditsLabel(toQString(screenshot.formattedSize()), sizeFont, toQColor(ZentoGlassTokens::textMuted())));
        line->addStretch();
        auto* remove = new ZentoSymbolButton(QStringLiteral("xmark.circle.fill"), 10, toQColor(ZentoGlassTokens::danger()));
        remove->setObjectName(QStringLiteral("removeScreenshot"));
        // The handler captures its own copy of the id, because `screenshot` refers to an entry of
        // the state's list, which may have changed by the time of the click.
        const platform::UUID id = screenshot.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] { state_->removeScreenshot(id); });
        line->addWidget(remove);
        stack->addLayout(line);
        stack->addStretch();
        // Inserting at 0, 1, 2 and so on keeps the tiles in the state's order and the stretch
        // behind them.
        thumbnails_->insertWidget(index++, thumbnail, 0, Qt::AlignTop);
        tallest = std::max(tallest, thumbnail->sizeHint().height());
    }
    // The height follows the tallest tile, so mixed tiles with and without a picture all fit. With
    // no screenshots it is 0, and the strip is hidden anyway.
    strip_->setFixedHeight(tallest);
}

} // namespace zentokit
