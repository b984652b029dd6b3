/*
 * Builds a strip of one-click chips for sibling tools that the bus reports as available. refresh()
 * asks chips() for the list, which depends only on the inputs and the bus, then has buildRow()
 * turn it into buttons inside a scroll area. A click goes to trigger(), which sends either an
 * interface request answered at once or a headless command answered through a callback, and hands
 * one text to the feedback handler. chips_ is the shared state: the size hints, the painting and
 * the row all follow it, so it must be filled before the row is built. With no chips the strip
 * hides itself.
 */
#include "ZentoKit/Design/ZentoSuiteQuickActionsStrip.hpp"

#include <cmath>
#include <utility>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSuiteViewParts.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

using Chip = ZentoSuiteQuickActionsStrip::Chip;
using Path = ZentoSuiteQuickActionsStrip::Path;

// Tint of the ZentoDravo chips that open or toggle its interface; the kill chip uses the danger
// colour instead, so the two kinds stay distinct.
constexpr ZentoColor kRose = ZentoColor::rgb8(255, 107, 129);

// Layout measures of the two forms.
constexpr int kFullSpacing = 8;
constexpr int kFullHorizontalPadding = 14;
constexpr int kFullVerticalPadding = 7;
constexpr int kCompactSpacing = 6;
constexpr int kStripCompactHorizontalPadding = 2;
constexpr double kTitleSymbolPoints = 10;
constexpr double kTitlePoints = 10.5;
constexpr int kTitleSpacing = 5;
constexpr int kTitleTrailingPadding = 2;

// Used by both sizeHint() and paintEvent() of ChipButton; the two must agree or the title no
// longer fits the width that was reserved.
constexpr double kChipItemSpacing = 5;
// Opacities applied to the chip's own tint, in pairs for fill and border: the emphasized value of
// each pair is about twice the plain one.
constexpr double kEmphasizedFill = 0.30;
constexpr double kFill = 0.14;
constexpr double kEmphasizedBorder = 0.65;
constexpr double kBorder = 0.32;

// An English and Turkish pair. It holds bare pointers, so it must be given string literals or
// other text that outlives it; an empty {} leaves both pointers null.
struct Texts {
    const char* en;
    const char* tr;
};

// Inside ChipButton this function is hidden by the inherited text(), so there text() means the
// button's title.
std::string text(Texts texts, ZentoLanguage language) { return zentoText(texts.en, texts.tr, language); }

// Words the help and success texts in the chosen language up front, so a finished chip carries
// plain strings and needs no language later. The title arrives already worded because some callers
// append a count to it.
Chip chip(ZentoSuiteCommandKind kind, ZentoSuiteApp target, Path path, std::string title, const char* symbol,
          ZentoColor tint, Texts help, Texts success, Texts failure, ZentoLanguage language) {
    // Filled by position, so the values must keep the order of the fields in Chip. The false is
    // `emphasized`; a caller that wants emphasis sets it afterwards.
    Chip made{kind, target, path, std::move(title), symbol, tint, false, text(help, language), text(success, language),
              std::string()};
    // Headless callers pass {} as the failure pair, whose pointers are null, so it is worded for
    // the interface path alone and stays an empty string otherwise.
    if (path == Path::interface) {
        made.failureText = text(failure, language);
    }
    return made;
}

// One chip: symbol and title on a capsule of its tint.
class ChipButton : public QAbstractButton {
public:
    // Keeps its own copy of the chip, so painting does not depend on the strip's list, which
    // refresh() replaces. The compact form shrinks the symbol, the font and both paddings
    // together.
    ChipButton(const Chip& chip, bool compact, QWidget* parent)
        : QAbstractButton(parent), chip_(chip), symbolPoints_(compact ? 9.5 : 10.5), horizontalPadding_(compact ? 8 : 10), verticalPadding_(compact ? 4 : 5) {
        setText(QString::fromStdString(chip.title));
        setToolTip(QString::fromStdString(chip.helpText));
        setFont(ZentoFont::system(compact ? 10 : 11, ZentoFontWeight::semibold));
        setAttribute(Qt::WA_TranslucentBackground);
        // The layout may neither stretch nor squeeze a chip; a row that is too long scrolls
        // instead of cutting titles.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // The command kind serves as the object name, so a given chip can be found among the row's
        // children without relying on its translated title.
        setObjectName(QString::fromStdString(std::string(rawValue(chip.kind))));
    }

    // Adds symbol, gap, title and padding. In the full form a 10.5 point symbol takes 11, so a
    // title 60 wide gives 11 + 5 + 60 + 2 * 10 = 96; with a text height of 14 the chip is 14 + 2 *
    // 5 = 24 high.
    QSize sizeHint() const override {
        const double content = std::ceil(symbolPoints_) + kChipItemSpacing + suiteviews::textWidth(font(), text());
        const double height = std::max(std::ceil(symbolPoints_), static_cast<double>(suiteviews::textHeight(font())));
        return {static_cast<int>(std::ceil(content + 2 * horizontalPadding_)),
                static_cast<int>(std::ceil(height + 2 * verticalPadding_))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // Set before anything is drawn, so fill, border, symbol and title all dim together while
        // the chip is held down.
        if (isDown()) {
            painter.setOpacity(0.7);
        }
        const QRectF shape = rect();
        const double radius = ZentoGlassShape::capsuleRadius(shape);
        ZentoGlassShape::fill(
            painter, shape, radius,
            toQColor(chip_.tint.withOpacity(chip_.emphasized ? kEmphasizedFill : kFill)));
        ZentoGlassShape::innerBorder(painter, shape, radius,
                                     toQColor(chip_.tint.withOpacity(chip_.emphasized ? kEmphasizedBorder : kBorder)));
        // An emphasized chip has a stronger fill of its tint, so its symbol and title turn white
        // rather than repeating that tint.
        const QColor foreground = chip_.emphasized ? QColor(Qt::white) : toQColor(chip_.tint);
        // Rounded up just as in sizeHint(), so the drawn symbol takes exactly the width that was
        // reserved for it.
        const double side = std::ceil(symbolPoints_);
        double x = horizontalPadding_;
        ZentoSymbol::paint(painter, QRectF(x, (height() - side) / 2.0, side, side),
                           QString::fromStdString(chip_.symbol), foreground);
        x += side + kChipItemSpacing;
        painter.setFont(font());
        painter.setPen(foreground);
        // The title gets everything up to the right edge. For the 96 wide chip above, x is 10 + 11
        // + 5 = 26, which leaves 70: the 60 of the title and the right padding of 10.
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         text());
    }

private:
    Chip chip_;
    double symbolPoints_;
    double horizontalPadding_;
    double verticalPadding_;
};

} // namespace

// Works through the siblings in a fixed order, which is the display order: ZentoMerlo, ZentoDravo,
// ZentoThivo. The compact form drops the chips that open a larger view. With all three siblings
// available, the full form gives at most nine chips and the compact form at most six.
std::vector<Chip> ZentoSuiteQuickActionsStrip::chips(ZentoSuiteApp currentApp,
                                                     const std::optional<ZentoVirtualMemorySummary>& vmSummary,
                                                     const std::optional<ZentoDravoLiveStatus>& dravoStatus,
                                                     ZentoLanguage language, bool compact, ZentoSuiteBusAccess& bus) {
    using K = ZentoSuiteCommandKind;
    using A = ZentoSuiteApp;
    // The host is ruled out first, so the bus is not asked about the app the strip is running in.
    const auto shows = [&](A sibling) { return sibling != currentApp && bus.isAvailable(sibling); };
    std::vector<Chip> shown;

    if (shows(A::zentoMerlo)) {
        shown.push_back(chip(K::merloSmartOffload, A::zentoMerlo, Path::headless,
                             text({"Smart RAM Offload", "Akıllı RAM Aç"}, language), "bolt.fill", ZentoGlassTokens::accentViolet(),
                             {"Trigger ZentoMerlo smart memory offload in the background",
                              "Arka planda ZentoMerlo akıllı bellek rahatlatmayı çalıştır"},
                             {"Sent Smart RAM Offload to ZentoMerlo", "ZentoMerlo Akıllı RAM Açma tetiklendi"}, {},
                             language));
        // Without a summary, or with a count of zero, there is nothing to thaw and the chip is
        // left out. A count of 3 gives "Thaw Apps (3)".
        if (vmSummary && vmSummary->frozenAppCount >= 1) {
            const std::string count = " (" + std::to_string(vmSummary->frozenAppCount) + ")";
            shown.push_back(chip(K::merloThawAll, A::zentoMerlo, Path::headless,
                                 text({"Thaw Apps", "Donukları Uyandır"}, language) + count, "sun.max.fill",
                                 ZentoGlassTokens::warning(),
                                 {"Resume all apps frozen by ZentoMerlo",
                                  "ZentoMerlo tarafından dondurulan tüm uygulamaları uyandır"},
                                 {"Sent Thaw All command to ZentoMerlo",
                                  "ZentoMerlo tüm donukları uyandırma komutu gönderildi"},
                                 {}, language));
        }
        if (!compact) {
            shown.push_back(chip(K::merloOpenDiskLab, A::zentoMerlo, Path::interface,
                                 text({"Virtual Disk Lab", "Sanal Disk Lab"}, language),
                                 "externaldrive.badge.timemachine", ZentoGlassTokens::accentViolet(),
                                 {"Open ZentoMerlo Virtual Disk & mmap Pool Lab",
                                  "ZentoMerlo Sanal Disk ve Bellek Havuzu Laboratuvarını aç"},
                                 {"Opening ZentoMerlo Virtual Disk Lab", "ZentoMerlo Sanal Disk Laboratuvarı açılıyor"},
                                 {"ZentoMerlo is not installed", "ZentoMerlo kurulu değil"}, language));
        }
    }

    if (shows(A::zentoDravo)) {
        // Shared by the ZentoDravo chips on the interface path, which report it when the bus could
        // not send their request.
        const Texts dravoMissing{"ZentoDravo is not installed", "ZentoDravo kurulu değil"};
        // A missing status counts as no problems. Unlike the thaw chip, the kill chip is shown
        // either way; a count of 2 only changes its title to "Kill Frozen (2)" and emphasizes it.
        const bool hasProblems = dravoStatus && dravoStatus->problematicCount >= 1;
        std::string killTitle = text({"Kill Frozen", "Donmuşları Öldür"}, language);
        if (hasProblems) {
            killTitle += " (" + std::to_string(dravoStatus->problematicCount) + ")";
        }
        Chip kill = chip(K::dravoAllFrozen, A::zentoDravo, Path::headless, std::move(killTitle), "xmark.octagon.fill",
                         ZentoGlassTokens::danger(),
                         {"Terminate unresponsive or frozen apps via ZentoDravo",
                          "Yanıt vermeyen/donmuş uygulamaları ZentoDravo ile sonlandır"},
                         {"Sent Kill All Frozen command to ZentoDravo",
                          "ZentoDravo'e donmuş uygulamaları öldürme komutu gönderildi"},
                         {}, language);
        // Must come before the move into the list on the next line, which leaves `kill` without
        // its contents.
        kill.emphasized = hasProblems;
        shown.push_back(std::move(kill));
        shown.push_back(chip(K::dravoOpenCrosshair, A::zentoDravo, Path::interface,
                             text({"Target Window", "Pencere Hedefle"}, language), "scope", kRose,
                             {"Activate ZentoDravo crosshair to click-kill any frozen window",
                              "Herhangi bir donmuş pencereyi tıklayıp öldürmek için ZentoDravo nişangahını aç"},
                             {"ZentoDravo window targeter activated", "ZentoDravo pencere hedefleme nişangahı açıldı"},
                             dravoMissing, language));
        shown.push_back(chip(K::dravoToggleQuickHUD, A::zentoDravo, Path::interface,
                             text({"Quick Kill HUD", "Hızlı Öldür HUD"}, language), "bolt.circle.fill", kRose,
                             {"Toggle ZentoDravo floating Quick Kill HUD",
                              "ZentoDravo yüzen Hızlı Öldürme panelini aç/kapat"},
                             {"Toggled ZentoDravo Quick HUD", "ZentoDravo Hızlı Öldür HUD açıldı/kapatıldı"},
                             dravoMissing, language));
        if (!compact) {
            shown.push_back(chip(K::dravoOpenAnalytics24h, A::zentoDravo, Path::interface,
                                 text({"24h Usage", "24s Analiz"}, language), "chart.bar.xaxis", kRose,
                                 {"Open ZentoDravo 24h CPU / RAM / Disk analytics",
                                  "ZentoDravo 24 saatlik CPU / RAM / Disk analizini aç"},
                                 {"Opening ZentoDravo 24h Analytics", "ZentoDravo 24 Saatlik Analiz açılıyor"},
                                 dravoMissing, language));
        }
    }

    if (shows(A::zentoThivo)) {
        const Texts thivoMissing{"ZentoThivo is not installed", "ZentoThivo kurulu değil"};
        shown.push_back(chip(K::thivoToggleHUD, A::zentoThivo, Path::interface,
                             text({"Thivo HUD", "Thivo HUD"}, language), "rectangle.inset.topright.filled", ZentoGlassTokens::accentCyan(),
                             {"Show or hide the ZentoThivo floating desktop telemetry HUD",
                              "ZentoThivo masaüstü yüzen sensör HUD'unu aç/kapat"},
                             {"Toggled ZentoThivo Floating HUD", "ZentoThivo Masaüstü HUD açıldı/kapatıldı"},
                             thivoMissing, language));
        if (!compact) {
            shown.push_back(chip(K::thivoOpenThermalsPower, A::zentoThivo, Path::interface,
                                 text({"Thermals & Fan", "Sıcaklık & Fan"}, language), "thermometer.medium", ZentoGlassTokens::accentCyan(),
                                 {"Open ZentoThivo live thermal sensors, fan RPM & power view",
                                  "ZentoThivo canlı sıcaklık sensörleri, fan RPM ve güç ekranını aç"},
                                 {"Opening ZentoThivo Thermals & Power", "ZentoThivo Sıcaklık ve Fan ekranı açılıyor"},
                                 thivoMissing, language));
        }
    }
    return shown;
}

ZentoSuiteQuickActionsStrip::ZentoSuiteQuickActionsStrip(ZentoSuiteApp currentApp,
                                                         std::optional<ZentoVirtualMemorySummary> vmSummary,
                                                         std::optional<ZentoDravoLiveStatus> dravoStatus,
                                                         ZentoLanguage language, bool compact,
                                                         FeedbackHandler onFeedback,
                                                         std::shared_ptr<ZentoSuiteBusAccess> bus, QWidget* parent)
    : QWidget(parent), currentApp_(currentApp), vmSummary_(std::move(vmSummary)), dravoStatus_(std::move(dravoStatus)),
      language_(language), compact_(compact), onFeedback_(std::move(onFeedback)), bus_(std::move(bus)),
      scrollArea_(new QScrollArea(this)) {
    // By now the members are initialized in the order the class declares them, and the scroll area
    // is a child of the strip, which deletes it. The bus must not be null, because refresh() at
    // the end of this constructor dereferences it.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    zentoMakeClearScrollArea(*scrollArea_);
    // refresh() fixes the area to the height of the row, so there is nothing to scroll vertically;
    // only the width can overflow.
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);
    // Comes last because it fills the scroll area set up above. It probes the bus, so a new strip
    // already shows its chips.
    refresh();
}

// Replaces the whole row rather than updating single buttons. The inputs given to the constructor
// are reused as they are; only the availability of the siblings can change the result between two
// calls.
void ZentoSuiteQuickActionsStrip::refresh() {
    chips_ = chips(currentApp_, vmSummary_, dravoStatus_, language_, compact_, *bus_);
    // takeWidget() gives up ownership, so the old row has to be deleted here, and its buttons and
    // their connections go with it. On the first call, or after an empty one, it returns null,
    // which delete accepts.
    delete scrollArea_->takeWidget();
    if (chips_.empty()) {
        // Nothing to offer: the strip takes no room at all.
        if (!hiddenWhileEmpty_) {
            // Records that the strip hid itself, so that a later refresh() knows it may show
            // itself again.
            hiddenWhileEmpty_ = true;
            setVisible(false);
        }
        updateGeometry();
        return;
    }
    QWidget* row = buildRow();
    // The scroll area takes ownership of the row, which buildRow() returned without a parent.
    scrollArea_->setWidget(row);
    // Must follow setWidget(), which switches the automatic background on; done earlier it would
    // be undone and the row would cover the strip's own background.
    row->setAutoFillBackground(false);
    // Set anew each time, since the height follows the chips and the padding of the current row.
    scrollArea_->setFixedHeight(row->sizeHint().height());
    // Only undoes a hiding done above. A strip that the host hid while it had chips stays hidden
    // after a refresh.
    if (hiddenWhileEmpty_) {
        hiddenWhileEmpty_ = false;
        setVisible(true);
    }
    updateGeometry();
    update();
}

// Reads chips_, so refresh() fills that first. The caller takes ownership of the returned widget.
QWidget* ZentoSuiteQuickActionsStrip::buildRow() {
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row);
    // Keeps the row from becoming narrower than its chips need, so a narrow strip scrolls instead
    // of squashing them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    if (compact_) {
        layout->setSpacing(kCompactSpacing);
        // No vertical margin in the compact form: the strip is then exactly as high as its chips.
        // The full form adds 7 above and below, so a 24 high chip gives a strip of 38.
        layout->setContentsMargins(kStripCompactHorizontalPadding, 0, kStripCompactHorizontalPadding, 0);
    } else {
        layout->setSpacing(kFullSpacing);
        layout->setContentsMargins(kFullHorizontalPadding, kFullVerticalPadding, kFullHorizontalPadding,
                                   kFullVerticalPadding);
        auto* title = new QWidget(row);
        title->setObjectName(QStringLiteral("title"));
        auto* titleRow = new QHBoxLayout(title);
        // This padding adds to the spacing of the row, so the first chip stands 2 + 8 = 10 away
        // from the title.
        titleRow->setContentsMargins(0, 0, kTitleTrailingPadding, 0);
        titleRow->setSpacing(kTitleSpacing);
        const QColor muted = toQColor(ZentoGlassTokens::textMuted());
        titleRow->addWidget(new ZentoSymbol(QStringLiteral("square.grid.2x2.fill"), muted, kTitleSymbolPoints, title),
                            0, Qt::AlignVCenter);
        auto* label = new suiteviews::LineLabel(
            QString::fromStdString(zentoText("Suite Actions", "Suite Hızlı İşlemler", language_)),
            ZentoFont::system(kTitlePoints, ZentoFontWeight::bold), muted, title);
        // A LineLabel may by default shrink and cut its text; the fixed policy holds this one at
        // its full width.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        titleRow->addWidget(label, 0, Qt::AlignVCenter);
        layout->addWidget(title, 0, Qt::AlignVCenter);
    }
    for (const Chip& shown : chips_) {
        auto* button = new ChipButton(shown, compact_, row);
        // The lambda holds a copy of the chip, because the loop variable refers into chips_, which
        // the next refresh() replaces.
        connect(button, &QAbstractButton::clicked, this, [this, shown] { trigger(shown); });
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    // Takes up spare width at the end, so the chips stay together on the left in a wide strip.
    layout->addStretch(1);
    return row;
}

// The interface path has its answer as soon as send() returns, while the headless path reports
// from a callback. The click leaves the row as it is; the host calls refresh() when it wants new
// chips.
void ZentoSuiteQuickActionsStrip::trigger(const Chip& chip) {
    if (chip.path == Path::interface) {
        const bool sent = bus_->send(chip.kind, currentApp_, chip.target, std::nullopt, std::nullopt, std::nullopt,
                                     true, true);
        // The handler is optional and empty by default, and calling an empty std::function throws.
        if (onFeedback_) {
            onFeedback_(sent ? chip.successText : chip.failureText);
        }
        return;
    }
    // Everything the report needs is captured now: the task may end after
    // this strip has gone.
    std::string unavailable =
        zentoText(bus_->rawValue(chip.target) + " CLI is unavailable", bus_->rawValue(chip.target) + " CLI bulunamadı",
                  language_);
    // The callback captures copies and never `this`, so it can still report once the strip is
    // destroyed. The bus is handed over as a shared pointer rather than a reference for the same
    // reason.
    zentoStartHeadlessCommand(
        bus_, chip.kind, currentApp_, chip.target,
        [onFeedback = onFeedback_, success = chip.successText,
         unavailable = std::move(unavailable)](const ZentoSuiteCommandResult& result) {
            if (!onFeedback) {
                return;
            }
            // The bus's own summary wins whether the command succeeded or not. The prepared texts
            // fill in for an empty one: the chip's success text, or the note that the target's CLI
            // is unavailable.
            if (!result.summary.empty()) {
                onFeedback(result.summary);
            } else {
                onFeedback(result.succeeded ? success : unavailable);
            }
        });
}

// Gives the hint of the row itself, because the scroll area's own hint does not follow the content
// exactly. Without chips it is zero, so the strip asks for no room.
QSize ZentoSuiteQuickActionsStrip::sizeHint() const {
    if (chips_.empty() || scrollArea_->widget() == nullptr) {
        return {0, 0};
    }
    return scrollArea_->widget()->sizeHint();
}

// A width of zero lets a layout make the strip narrower than its row, which then scrolls; the
// height is still required in full so no chip is cut off.
QSize ZentoSuiteQuickActionsStrip::minimumSizeHint() const {
    if (chips_.empty() || scrollArea_->widget() == nullptr) {
        return {0, 0};
    }
    return {0, scrollArea_->widget()->sizeHint().height()};
}

void ZentoSuiteQuickActionsStrip::paintEvent(QPaintEvent*) {
    // The compact form draws no background, so whatever lies behind the strip shows between the
    // chips.
    if (compact_ || chips_.empty()) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(ZentoGlassTokens::surface1()));
}

} // namespace zentokit
