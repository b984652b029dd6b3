/*
 * Builds a scrolling page of three cards (version, release history, runtime log) and keeps it in
 * step with a view state object. The constructor creates the fixed parts once; the release and log
 * lists are filled by render(), which the state calls through its change callback. Buttons and the
 * level filter call only into the state and never touch the lists themselves, so data runs from
 * state to render() to widgets. Showing the view asks the state to reload. Each render deletes and
 * recreates the rows, so no pointer to a row may be kept between renders.
 */
#include "ZentoKit/Design/ZentoVersionAndLogsView.hpp"

#include <cmath>

#include <QButtonGroup>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoBrandMark.hpp"
#include "ZentoKit/Design/ZentoFeedbackButton.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoFilledPanel.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/Design/ZentoVersionBadge.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

namespace zentokit {

namespace {

constexpr double kLogsCardPadding = 16;
constexpr double kLogsCardRadius = 14;
// Fixed rather than taken from the texts, so the filter is equally wide in both languages.
constexpr int kFilterWidth = 230;

QColor logsWhite() { return QColor(255, 255, 255); }
QFont textFont(ZentoTextStyle textStyle, std::optional<ZentoFontWeight> weight = std::nullopt) {
    return ZentoFont::textStyle(textStyle, weight);
}
// Works on its own copy and replaces only the family, so the size and weight of the given text
// style stay.
QFont monospaced(QFont font) {
    font.setFamilies({ZentoFont::monospacedFamily()});
    return font;
}
// A card title: symbol and headline text.
QWidget* cardTitle(const QString& symbol, const QString& text, const QColor& colour) {
    auto* box = zentoTransparentWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ZentoSymbol(symbol, colour, 13), 0, Qt::AlignVCenter);
    // The stretch gives the text all the width the symbol leaves.
    row->addWidget(zentoCreditsLabel(text, textFont(ZentoTextStyle::headline), colour), 1);
    return box;
}

// A word-wrapped label whose height is taken for the width it gets.
QLabel* logsWrapped(const QString& text, const QFont& font, const QColor& colour) {
    QLabel* label = zentoCreditsLabel(text, font, colour, true);
    // Its height follows the width it is given, not the narrow shape its size hint picks.
    QSizePolicy policy = label->sizePolicy();
    // sizePolicy() returns a copy, so the changed policy has to be set again below.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    // At least one line; without it the minimum is a word per line, which
    // would make a scroll area around it scroll over empty space.
    label->setMinimumHeight(static_cast<int>(std::ceil(QFontMetricsF(font).height())));
    return label;
}

// Empties a list before it is filled again. Widgets are deleted at once, together with their
// children, so the width measured after a render no longer includes old rows. An item without a
// widget is fine, since deleting null does nothing. Widgets inside a nested layout would not be
// deleted, so rows must be added to the lists as single widgets.
void clearLayout(QVBoxLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// "Title: value" on a small rounded chip.
QWidget* chip(const QString& title, const QString& value) {
    auto* box = new ZentoFilledPanel(toQColor(ZentoGlassTokens::surface2()), 6);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(zentoCreditsLabel(title + QStringLiteral(":"), textFont(ZentoTextStyle::caption2),
                                     toQColor(ZentoGlassTokens::textMuted())));
    row->addWidget(zentoCreditsLabel(value, monospaced(textFont(ZentoTextStyle::caption2, ZentoFontWeight::bold)),
                                     toQColor(ZentoGlassTokens::textPrimary())));
    // Keeps the chip at the size of its text when the row around it grows.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// One option of the level filter's segmented control.
class LevelSegment : public QAbstractButton {
public:
    explicit LevelSegment(const QString& text) {
        setText(text);
        // Checkable only; that one segment at a time is checked is the work of the exclusive
        // button group in buildLogCard().
        setCheckable(true);
        setAttribute(Qt::WA_TranslucentBackground);
        setCursor(Qt::PointingHandCursor);
        // Lets the segments share out the fixed width of the filter among themselves.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(ZentoFont::textStyle(ZentoTextStyle::caption, ZentoFontWeight::medium));
    }

    // The text gets 12 more in width and 8 more in height, split over both sides: a text 40.3 wide
    // asks for 52.3, rounded up to 53.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 12)),
                static_cast<int>(std::ceil(metrics.height() + 8))};
    }
    // Allows a segment to become narrower than its text, so long titles cannot push the segments
    // beyond the filter's fixed width. The height does not give way.
    QSize minimumSizeHint() const override { return {20, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        if (isChecked()) {
            // Inset by 1.5 on each side, so the checked shape stays clear of the filter's border:
            // a segment of 50 by 22 paints a shape of 47 by 19.
            const QRectF shape = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
            ZentoGlassShape::fill(painter, shape, 5, toQColor(ZentoGlassTokens::surface3()));
            ZentoGlassShape::innerBorder(painter, shape, 5, toQColor(ZentoGlassTokens::borderStrong()));
        }
        painter.setFont(font());
        painter.setPen(isChecked() ? logsWhite() : toQColor(ZentoGlassTokens::textSecondary()));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// A glass pill holding only a symbol.
class GlassSymbolButton : public QAbstractButton {
public:
    explicit GlassSymbolButton(const QString& symbol) : symbol_(symbol) {
        setAttribute(Qt::WA_TranslucentBackground);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The symbol is a square of 0.8 times the caption line height, while the pill's height uses
    // the full line. A line of 15 gives a symbol of 12, so the width is 12 and the height 15, each
    // plus twice its padding. Using the caption line keeps the button in scale with the text
    // buttons beside it, which use the same font.
    QSize sizeHint() const override {
        const ZentoGlassButtonStyle pill(false);
        const double line = QFontMetricsF(textFont(ZentoTextStyle::caption)).height();
        return {static_cast<int>(std::ceil(line * 0.8 + 2 * pill.horizontalPadding())),
                static_cast<int>(std::ceil(line + 2 * pill.verticalPadding()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const ZentoGlassButtonStyle pill(false);
        // The pill is painted with an empty text, then the symbol goes over it. Holding the button
        // down switches the value from 0 to 1 with no steps between.
        pill.paint(painter, rect(), QString(), isDown() ? 1.0 : 0.0, isEnabled());
        const double side = QFontMetricsF(textFont(ZentoTextStyle::caption)).height() * 0.8;
        // Centred by halving the space left over: 40 wide with a symbol of 12 starts at x 14.
        ZentoSymbol::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), symbol_,
                           toQColor(ZentoGlassTokens::textPrimary()));
    }

private:
    QString symbol_;
};

ZentoIconTextButton* logsGlassButton(const QString& text, const QString& symbol) {
    auto* button = new ZentoIconTextButton(text, std::make_unique<ZentoGlassButtonStyle>(false),
                                           toQColor(ZentoGlassTokens::textPrimary()), textFont(ZentoTextStyle::caption));
    button->setSymbol(symbol);
    return button;
}

// Handed to the state as its way to copy, which keeps the clipboard access in this file. It
// returns nothing, so without a clipboard the text is dropped and the caller does not learn of it.
void writeClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return;
    }
    clipboard->clear();
    clipboard->setText(toQString(text));
}

} // namespace

// The state is built from appName_, not from the parameter, which has been moved from by then.
// appName_ must therefore stay declared before state_ in the class, as members are initialised in
// the order of their declaration.
ZentoVersionAndLogsView::ZentoVersionAndLogsView(std::string appName, ZentoAppVersion version,
                                                 std::shared_ptr<ZentoAppLogger> logger, ZentoProductPalette palette,
                                                 ZentoLanguage language,
                                                 std::vector<ZentoReleaseLogRecord> fallbackReleases,
                                                 std::function<void()> onClose,
                                                 ZentoVersionLogsViewState::ReleaseSource releaseSource, QWidget* parent)
    : QWidget(parent), appName_(std::move(appName)), version_(std::move(version)), palette_(palette),
      language_(language), onClose_(std::move(onClose)),
      state_(appName_, std::move(logger), std::move(fallbackReleases), std::move(releaseSource), &writeClipboard) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    zentoMakeClearScrollArea(*scroll);
    zentoUseSlimScrollBar(*scroll);
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 16, 18);
    // Having a close callback decides about the whole frame of the view: the title row here, and
    // the background and Escape key further down. Without one the view shows just the cards, for a
    // host that brings its own frame.
    if (onClose_) {
        stack->addWidget(buildTitleRow());
    }
    stack->addWidget(buildVersionCard());
    stack->addWidget(buildReleaseCard());
    stack->addWidget(buildLogCard());
    stack->addStretch();
    // The content already has its layout here, as QScrollArea needs it to before it takes the
    // widget.
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    zentoColumn(this, 0)->addWidget(scroll);
    if (onClose_) {
        ZentoGroundBackground::underlay(*this, palette_);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // Escape closes the view only while the focus is in it or in one of its children, so the
        // key stays free for the rest of the window.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { onClose_(); });
    }
    // Connected only after the cards are built, because render() uses the level group, the copy
    // button and both lists without checking them. The direct call after it shows what the state
    // holds at the start, before the first reload.
    state_.setOnChange([this] { render(); });
    render();
}

// The callback captures this view, so it is removed before the members go; a late change of the
// state would otherwise render into widgets that are being destroyed.
ZentoVersionAndLogsView::~ZentoVersionAndLogsView() { state_.setOnChange({}); }

// For English, an app named "Notes" gives "Notes · Version & Logs".
std::string ZentoVersionAndLogsView::titleText(const std::string& appName, ZentoLanguage language) {
    return appName + " · " + zentoText("Version & Logs", "Sürüm & Loglar", language);
}

// Valid from the end of the constructor, since buildLogCard() always creates the button.
QAbstractButton& ZentoVersionAndLogsView::copyButton() const { return *copy_; }

// Loads on show instead of in the constructor, so a view that was hidden picks up what was logged
// meanwhile. Qt also sends this event when a minimised window is restored, so it can run many
// times for one view.
void ZentoVersionAndLogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.reloadAll();
}

QWidget* ZentoVersionAndLogsView::buildTitleRow() {
    auto* box = zentoTransparentWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const auto identity = resolveZentoAppIdentity(appName_);
    // A name that resolves to a known app gets that app's mark, and any other name the mark of the
    // current app.
    row->addWidget(new ZentoBrandMark(24, identity ? ZentoBrandMarkStyle::app(*identity) : ZentoBrandMarkStyle::currentApp()));
    row->addWidget(zentoCreditsLabel(toQString(titleText(appName_, language_)), ZentoFont::system(16, ZentoFontWeight::bold),
                                     logsWhite()),
                   1);
    auto* close = new ZentoSymbolButton(QStringLiteral("xmark.circle.fill"), 18, toQColor(ZentoGlassTokens::textSecondary()));
    close->setObjectName(QStringLiteral("closeButton"));
    // Called without a check, because this row is only built when there is a close callback.
    connect(close, &QAbstractButton::clicked, this, [this] { onClose_(); });
    row->addWidget(close);
    box->setObjectName(QStringLiteral("titleRow"));
    return box;
}

// Nothing in this card is touched by render(): the version and the language are set once, so its
// texts are final when it is built.
QWidget* ZentoVersionAndLogsView::buildVersionCard() {
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 10);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(cardTitle(QStringLiteral("tag.fill"), zentoLocalText("Version & Release Info", "Sürüm Bilgileri", language_),
                             toQColor(accentColor(palette_))),
                   1);
    top->addWidget(new ZentoVersionBadge(version_, true));
    stack->addLayout(top);
    stack->addWidget(logsWrapped(
        zentoLocalText("Application version details, full release changelog from initial release to latest, and runtime logs.",
                  "Uygulama sürüm bilgileri, ilk sürümden son sürüme kadar tüm değişiklik geçmişi ve çalışma logları.",
                  language_),
        textFont(ZentoTextStyle::caption), toQColor(ZentoGlassTokens::textSecondary())));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(12);
    // A short version of 1.4.0 shows as "v1.4.0", and build 210 as "#210".
    chips->addWidget(chip(zentoLocalText("Version", "Sürüm", language_), toQString("v" + version_.shortVersion)));
    chips->addWidget(chip(zentoLocalText("Build", "Build", language_), toQString("#" + version_.buildNumber)));
    chips->addStretch();
    chips->addWidget(new ZentoFeedbackButton(appName_, version_, ZentoFeedbackKind::feature, language_,
                                             ZentoFeedbackButtonStyle::labeledPill, std::nullopt));
    // Just the file name, without its folder, as it is when the card is built.
    chips->addWidget(zentoCreditsLabel(toQString(state_.logger().currentLogFileURL().filename().string()),
                                       monospaced(textFont(ZentoTextStyle::caption2)), toQColor(ZentoGlassTokens::textMuted())));
    stack->addLayout(chips);
    return new ZentoGlassCard(content, kLogsCardPadding, kLogsCardRadius);
}

QWidget* ZentoVersionAndLogsView::buildReleaseCard() {
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 12);
    stack->addWidget(cardTitle(QStringLiteral("clock.arrow.circlepath"),
                               zentoLocalText("Release History (CHANGELOG)", "Sürüm Geçmişi (Değişiklik Logu)", language_),
                               toQColor(ZentoGlassTokens::textPrimary())));
    auto* list = zentoTransparentWidget();
    // The rows get a layout of their own inside the card, so renderReleases() can empty it without
    // losing the card title.
    releaseList_ = zentoColumn(list, 12);
    stack->addWidget(list);
    return new ZentoGlassCard(content, kLogsCardPadding, kLogsCardRadius);
}

QWidget* ZentoVersionAndLogsView::buildLogCard() {
    auto* content = zentoTransparentWidget();
    auto* stack = zentoColumn(content, 12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(cardTitle(QStringLiteral("doc.text.magnifyingglass"),
                                zentoLocalText("Rotating Runtime Logs", "Uygulama Çalışma Logları", language_),
                                toQColor(ZentoGlassTokens::textPrimary())),
                      1);

    auto* filter = new ZentoFilledPanel(toQColor(ZentoGlassTokens::surface1()), 7,
                                        toQColor(ZentoGlassTokens::borderSubtle()));
    filter->setObjectName(QStringLiteral("levelFilter"));
    filter->setFixedWidth(kFilterWidth);
    auto* segments = new QHBoxLayout(filter);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The button ids are the integer values of the log levels. The click handler casts them back
    // and render() looks buttons up by them, so all three places must use the same mapping.
    levelGroup_ = new QButtonGroup(this);
    levelGroup_->setExclusive(true);
    for (ZentoLogLevel level : allLogLevels()) {
        auto* segment = new LevelSegment(toQString(ZentoVersionLogsViewState::filterTitle(level, language_)));
        segments->addWidget(segment);
        levelGroup_->addButton(segment, static_cast<int>(level));
    }
    // idClicked is sent for clicks by the user, not for setChecked(). That lets render() check a
    // segment without calling back into selectMinLevel() and starting another render.
    connect(levelGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { state_.selectMinLevel(static_cast<ZentoLogLevel>(id)); });
    header->addWidget(filter);

    auto* refresh = new GlassSymbolButton(QStringLiteral("arrow.clockwise"));
    // The button has no text, so the tooltip is what tells its purpose.
    refresh->setToolTip(zentoLocalText("Refresh logs", "Logları yenile", language_));
    connect(refresh, &QAbstractButton::clicked, this, [this] { state_.refresh(); });
    header->addWidget(refresh);
    // Left without a text here, as render() switches it between the two copy labels and has run
    // before the view is first shown.
    copy_ = logsGlassButton(QString(), QStringLiteral("doc.on.doc"));
    copy_->setObjectName(QStringLiteral("copyButton"));
    connect(copy_, &QAbstractButton::clicked, this, [this] { state_.copy(); });
    header->addWidget(copy_);
    auto* folder = logsGlassButton(zentoLocalText("Folder", "Klasör", language_), QStringLiteral("folder"));
    connect(folder, &QAbstractButton::clicked, this, [this] { state_.reveal(); });
    header->addWidget(folder);
    auto* clear = logsGlassButton(zentoLocalText("Clear", "Temizle", language_), QStringLiteral("trash"));
    connect(clear, &QAbstractButton::clicked, this, [this] { state_.clear(); });
    header->addWidget(clear);
    stack->addLayout(header);

    auto* list = zentoTransparentWidget();
    // Separate from the header, as with the release list, so that clearing the rows leaves the
    // filter and the buttons in place.
    entryList_ = zentoColumn(list, 4);
    stack->addWidget(list);
    return new ZentoGlassCard(content, kLogsCardPadding, kLogsCardRadius);
}

void ZentoVersionAndLogsView::render() {
    // The state decides which segment is checked, also when the level was not changed by a click.
    // A level without a segment gives null and leaves the selection as it was.
    if (QAbstractButton* selected = levelGroup_->button(static_cast<int>(state_.selectedMinLevel()))) {
        selected->setChecked(true);
    }
    copy_->setText(state_.copiedToast() ? zentoLocalText("Copied", "Kopyalandı", language_)
                                        : zentoLocalText("Copy", "Kopyala", language_));
    // The two labels differ in width, so the header row has to place the button anew.
    copy_->updateGeometry();
    renderReleases();
    renderEntries();
    // Has to come last, since it measures the rows that were just made.
    fitWidthToContent();
}

void ZentoVersionAndLogsView::fitWidthToContent() {
    QWidget* content = scroll_->widget();
    // Applies the pending layout now; otherwise the minimum size could still be that of the rows
    // before this render.
    content->layout()->activate();
    // The width of the vertical scroll bar is included, so the content still fits when the bar
    // appears: 540 for the content and 8 for the bar need 548.
    const int needed = content->minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width();
    scroll_->setMinimumWidth(needed);
    // A sheet's window with a minimum of its own would otherwise keep it narrower.
    if (QWidget* host = window(); host != this && host->minimumWidth() < needed) {
        // Adds what the window has around this view. With 600 needed, a window 700 wide and a view
        // 660 wide, the window's minimum becomes 640. It is only ever raised here, while the
        // scroll area's minimum also goes down again with narrower content.
        host->setMinimumWidth(needed + host->width() - width());
    }
}

void ZentoVersionAndLogsView::renderReleases() {
    // Cleared before the check for an empty list, so the notice below replaces old rows instead of
    // following them.
    clearLayout(*releaseList_);
    if (state_.releases().empty()) {
        releaseList_->addWidget(logsWrapped(zentoLocalText("No release log records found for this build.",
                                                  "Bu derleme için sürüm geçmişi kaydı bulunamadı.", language_),
                                        textFont(ZentoTextStyle::caption), toQColor(ZentoGlassTokens::textSecondary())));
        return;
    }
    const QColor accent = toQColor(accentColor(palette_));
    for (const auto& record : state_.releases()) {
        auto* row = new ZentoFilledPanel(toQColor(ZentoGlassTokens::surface1()), 10);
        row->setObjectName(QStringLiteral("releaseRow"));
        auto* lines = zentoColumn(row, 5, 10);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(zentoCreditsLabel(toQString(ZentoVersionLogsViewState::versionText(record)),
                                         monospaced(textFont(ZentoTextStyle::subheadline, ZentoFontWeight::bold)), accent));
        top->addWidget(zentoCreditsLabel(toQString(ZentoVersionLogsViewState::buildLine(record)),
                                         monospaced(textFont(ZentoTextStyle::caption2)), toQColor(ZentoGlassTokens::textSecondary())));
        top->addStretch();
        top->addWidget(zentoCreditsLabel(toQString(record.shortDate()), monospaced(textFont(ZentoTextStyle::caption2)),
                                         toQColor(ZentoGlassTokens::textMuted())));
        lines->addLayout(top);
        // A record without a summary gets no label at all, so no blank line is left between its
        // heading and its details.
        if (const auto summary = ZentoVersionLogsViewState::summaryLine(record, language_)) {
            auto* label = logsWrapped(toQString(*summary), textFont(ZentoTextStyle::caption, ZentoFontWeight::medium),
                                  toQColor(ZentoGlassTokens::textPrimary()));
            label->setObjectName(QStringLiteral("releaseSummary"));
            lines->addWidget(label);
        }
        for (const auto& detail : ZentoVersionLogsViewState::detailLines(record, language_)) {
            lines->addWidget(logsWrapped(toQString(detail), textFont(ZentoTextStyle::caption2),
                                     toQColor(ZentoGlassTokens::textSecondary())));
        }
        // Added only when complete, as one widget, which is what clearLayout() relies on to remove
        // the whole row.
        releaseList_->addWidget(row);
    }
}

void ZentoVersionAndLogsView::renderEntries() {
    clearLayout(*entryList_);
    // The filter can leave nothing to show even when the log has entries, so the notice speaks of
    // the filter.
    if (state_.entries().empty()) {
        auto* empty =
            logsWrapped(zentoLocalText("No runtime log entries match the filter yet.",
                                       "Filtreye uyan çalışma logu henüz yok.", language_),
                        textFont(ZentoTextStyle::caption), toQColor(ZentoGlassTokens::textSecondary()));
        empty->setContentsMargins(0, 8, 0, 8);
        entryList_->addWidget(empty);
        return;
    }
    QColor rowFill = toQColor(ZentoGlassTokens::surface1());
    // Scales the opacity the colour already has instead of replacing it: an alpha of 0.2 becomes
    // 0.13.
    rowFill.setAlphaF(rowFill.alphaF() * 0.65f);
    QColor category = toQColor(accentColor(palette_));
    category.setAlphaF(0.9f);
    for (const auto& entry : state_.entries()) {
        auto* row = new ZentoFilledPanel(rowFill, 6);
        row->setObjectName(QStringLiteral("logRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 3, 6, 3);
        line->setSpacing(8);
        // Each row is a layout of its own and knows nothing of its neighbours, so fixed widths are
        // what lines the columns up from row to row. Top alignment keeps time, level and category
        // beside the first line of a message that wraps.
        const auto fixed = [&](QLabel* label, int width) {
            label->setFixedWidth(width);
            line->addWidget(label, 0, Qt::AlignTop);
        };
        fixed(zentoCreditsLabel(toQString(ZentoVersionLogsViewState::timeText(entry.timestamp)),
                                monospaced(ZentoFont::system(10)), toQColor(ZentoGlassTokens::textMuted())),
              66);
        fixed(zentoCreditsLabel(toQString(ZentoVersionLogsViewState::levelText(entry.level)),
                                monospaced(ZentoFont::system(9.5, ZentoFontWeight::bold)),
                                toQColor(ZentoVersionLogsViewState::levelColour(entry.level))),
              42);
        auto* categoryLabel = zentoCreditsLabel(toQString("[" + entry.category + "]"), monospaced(ZentoFont::system(10)),
                                                category);
        fixed(categoryLabel, 82);
        auto* message = logsWrapped(toQString(entry.message), ZentoFont::system(11), toQColor(ZentoGlassTokens::textPrimary()));
        // Lets the user mark and copy part of a single message, where the copy button goes through
        // the state.
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->setObjectName(QStringLiteral("logMessage"));
        // The message takes what the columns leave. They use 66 + 42 + 82 = 190, the three gaps 24
        // and the margins 12, so a row 600 wide leaves 374.
        line->addWidget(message, 1, Qt::AlignTop);
        entryList_->addWidget(row);
    }
}

} // namespace zentokit
