/*
 * Shows the progress of a memory offload as a tinted banner with a header row, a progress bar, an
 * optional detail text and, in the full form, a pill for each step. present first turns the
 * progress values into a Presentation holding the texts, colours and flags, without creating a
 * widget. The constructor stores that result and builds the child widgets from it, and paintEvent
 * draws the background in the same accent colour.
 */
#include "ZentoKit/Design/ZentoOffloadProgressBanner.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoAdaptiveGridLayout.hpp"
#include "ZentoKit/Design/ZentoCapsuleLabel.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSuiteViewParts.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/IHostLocalizer.hpp"
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"

namespace zentokit {

namespace {

using suiteviews::CapsuleGauge;
using suiteviews::LineLabel;

struct StepTitle {
    const char* en;
    const char* tr;
};

// Looked up by step number minus one. The array's length is tied to stepCount, so a change in the
// number of steps needs a matching change here.
constexpr std::array<StepTitle, ZentoOffloadProgressBanner::stepCount> kStepTitles{{
    {"1. Measure RAM", "1. Bellek Ölçümü"},
    {"2. Freeze Idle Apps", "2. Pasifleri Dondur"},
    {"3. Swap Wave", "3. Swap Dalgası"},
    {"4. Release & Verify", "4. İade & Sonuç"},
}};

const QString kCompletedSymbol = QStringLiteral("checkmark.seal.fill");
const QString kCloseSymbol = QStringLiteral("xmark");

// The two forms' measures.
struct Metrics {
    double stackSpacing, horizontalPadding, verticalPadding, cornerRadius;
    double sealPoints, badgePoints, titlePoints, bytesPoints, percentPoints, buttonPoints, detailPoints;
    double barHeight;
    int detailLines;
};

// The values follow the field order of Metrics, and a new field has to be added at the same
// position in both rows. The last two are bar height and detail lines: 5 and 2 in the compact
// form, 7 and 1 in the full one.
constexpr Metrics kCompact{6, 10, 8, 10, 12, 9, 11, 9.5, 10.5, 9.5, 9.5, 5, 2};
constexpr Metrics kFull{8, 14, 10, 11, 14, 9.5, 12.5, 10.5, 11.5, 10.5, 10.5, 7, 1};

constexpr double kHeaderSpacing = 8;
constexpr double kMinimumSpacer = 4;
constexpr double kBadgeHorizontalPadding = 6;
constexpr double kBadgeVerticalPadding = 2;
constexpr double kBadgeFillOpacity = 0.24;
constexpr double kFillOpacity = 0.12;
constexpr double kBorderOpacity = 0.4;
constexpr double kCloseSymbolPoints = 9.5;
constexpr double kBarTrackOpacity = 0.10;
constexpr double kBarStartOpacity = 0.75;
constexpr double kBarMinimumFill = 6;

constexpr double kPillMinimumColumn = 135;
constexpr double kPillSpacing = 6;
constexpr double kPillItemSpacing = 4;
constexpr double kPillPoints = 9.5;
constexpr double kPillHorizontalPadding = 7;
constexpr double kPillVerticalPadding = 3;
constexpr double kCurrentPillOpacity = 0.22;
constexpr double kDonePillOpacity = 0.14;
constexpr double kIdlePillOpacity = 0.06;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Completion is checked first, so a finished run is shown in the success colour whatever its last
// pressure was. A pressure word that is neither "critical" nor "warning", the empty string
// included, gives the violet accent.
ZentoColor accentFor(const ZentoMerloOffloadLiveProgress& progress) {
    if (progress.isCompletedSummary) {
        return ZentoGlassTokens::success();
    }
    // Pressure words are compared exactly: "Critical" is not critical.
    if (progress.livePressure == "critical") {
        return ZentoGlassTokens::danger();
    }
    if (progress.livePressure == "warning") {
        return ZentoGlassTokens::warning();
    }
    return ZentoGlassTokens::accentViolet();
}

// One step pill: its symbol and title centred in a capsule of its tint.
class StepPillView : public QWidget {
public:
    StepPillView(const ZentoOffloadProgressBanner::StepPill& pill, QWidget* parent)
        : QWidget(parent), pill_(pill),
          font_(ZentoFont::system(kPillPoints, pill.semibold ? ZentoFontWeight::semibold : ZentoFontWeight::regular)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("stepPill%1").arg(pill.index));
    }

    // The symbol takes 10 after rounding up 9.5. With a title 80 wide the content is 10 + 4 + 80 =
    // 94, and the padding of 7 on each side makes 108. The height is the larger of symbol and text
    // plus 6.
    QSize sizeHint() const override {
        const double content = std::ceil(kPillPoints) + kPillItemSpacing + suiteviews::textWidth(font_, title());
        const double height = std::max(std::ceil(kPillPoints), static_cast<double>(suiteviews::textHeight(font_)));
        return {static_cast<int>(std::ceil(content + 2 * kPillHorizontalPadding)),
                static_cast<int>(std::ceil(height + 2 * kPillVerticalPadding))};
    }
    // A minimum width of 0 lets the layout make the pill narrower than its title, which paintEvent
    // then shortens.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const QRectF shape = rect();
        const QColor tint = toQColor(pill_.tint);
        ZentoGlassShape::fill(painter, shape, ZentoGlassShape::capsuleRadius(shape),
                              toQColor(pill_.tint.withOpacity(pill_.backgroundOpacity)));
        const double symbolSide = std::ceil(kPillPoints);
        const QFontMetricsF metrics(font_);
        // A pill 135 wide leaves 135 - 14 - 10 - 4 = 107 for the title. The lower limit of 0
        // matters in very narrow pills, where the subtraction goes below zero.
        const double available = std::max(0.0, width() - 2 * kPillHorizontalPadding - symbolSide - kPillItemSpacing);
        const QString shown = metrics.elidedText(title(), Qt::ElideRight, available);
        const double content = symbolSide + kPillItemSpacing + metrics.horizontalAdvance(shown);
        // Symbol and title are centred as one group: with 94 of content in a width of 135 the
        // symbol starts at 20.5 and the title at 34.5. The measure is taken from the shortened
        // text, and the group never starts left of the padding.
        double x = std::max(kPillHorizontalPadding, (width() - content) / 2.0);
        ZentoSymbol::paint(painter, QRectF(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide),
                           qs(pill_.symbol), tint);
        x += symbolSide + kPillItemSpacing;
        painter.setFont(font_);
        painter.setPen(tint);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    }

private:
    QString title() const { return qs(pill_.title); }

    ZentoOffloadProgressBanner::StepPill pill_;
    QFont font_;
};

} // namespace

// Rounds to the nearest whole percent, halves away from zero, so 0.456 gives "46%" and 0.125 gives
// "13%". The value is not limited to 100: 1.2 gives "120%". The branches exist because converting
// a NaN or an out-of-range double to an integer is undefined in C++.
std::string ZentoOffloadProgressBanner::percentageText(double fraction) {
    const double percent = std::round(fraction * 100);
    std::int64_t whole = 0;
    // NaN needs its own test, since it compares false with both limits and would otherwise reach
    // the cast.
    if (std::isnan(percent)) {
        whole = 0;
    } else if (percent >= 9.2233720368547758e18) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (percent <= -9.2233720368547758e18) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else {
        whole = static_cast<std::int64_t>(percent);
    }
    return std::to_string(whole) + "%";
}

// Works out what the banner shows. It takes only the presence of the two handlers, as flags,
// because that decides whether a button appears; the handlers themselves stay with the widget.
ZentoOffloadProgressBanner::Presentation ZentoOffloadProgressBanner::present(
    const ZentoMerloOffloadLiveProgress& progress, ZentoLanguage language, bool hasCancel, bool hasDismiss) {
    Presentation shown;
    shown.accent = accentFor(progress);
    shown.showsSpinner = progress.isRunning;
    if (progress.isCompletedSummary) {
        shown.badge = zentoText("DONE", "TAMAMLANDI", language);
    } else {
        // Step 2 of 4 gives "STEP 2/4"; the same counter is appended to the word in either
        // language.
        const std::string counter = std::to_string(progress.stepIndex) + "/" + std::to_string(progress.totalSteps);
        shown.badge = zentoText("STEP " + counter, "ADIM " + counter, language);
    }
    shown.title = zentoText(progress.phaseTitleEN, progress.phaseTitleTR, language);
    shown.detail = zentoText(progress.detailEN, progress.detailTR, language);
    // Without a positive target there is no sensible "x / y", so byteCounts stays unset and
    // buildHeader leaves the label out.
    if (progress.isRunning && progress.targetBytes > 0) {
        shown.byteCounts = ZentoByteFormatter::format(progress.allocatedBytes) + " / " +
                           ZentoByteFormatter::format(progress.targetBytes);
    }
    shown.percentage = percentageText(progress.fractionCompleted);
    shown.fraction = progress.fractionCompleted;
    // The button depends on the running state first: a running offload can offer only cancel, one
    // that is not running only close. Without the matching handler there is no button, so a click
    // always has something to call.
    if (progress.isRunning) {
        shown.button = hasCancel ? Button::cancel : Button::none;
    } else {
        shown.button = hasDismiss ? Button::close : Button::none;
    }
    // Steps count from 1, array places from 0. While step 2 is running, pill 1 is done, pill 2 is
    // current and the later ones are idle. A completed summary marks every pill as done, whatever
    // stepIndex says.
    for (int i = 1; i <= stepCount; ++i) {
        StepPill& pill = shown.pills[static_cast<std::size_t>(i - 1)];
        pill.index = i;
        pill.title = zentoText(kStepTitles[static_cast<std::size_t>(i - 1)].en,
                               kStepTitles[static_cast<std::size_t>(i - 1)].tr, language);
        pill.done = progress.isCompletedSummary || i < progress.stepIndex;
        pill.current = progress.isRunning && i == progress.stepIndex;
        // A current pill takes the banner's accent, so it changes colour with the memory pressure,
        // while done pills keep the success colour.
        pill.tint = pill.done ? ZentoGlassTokens::success()
                              : (pill.current ? shown.accent : ZentoGlassTokens::textMuted());
        pill.backgroundOpacity = pill.current ? kCurrentPillOpacity : (pill.done ? kDonePillOpacity : kIdlePillOpacity);
        pill.symbol = pill.done ? "checkmark.circle.fill" : (pill.current ? "bolt.circle.fill" : "circle");
        pill.semibold = pill.done || pill.current;
    }
    return shown;
}

// presentation_ is computed from the members set before it, so progress_, language_ and both
// handlers must stay declared ahead of it in the class: C++ initialises members in declaration
// order, not in the order written here. The child widgets are then built from that one snapshot.
ZentoOffloadProgressBanner::ZentoOffloadProgressBanner(ZentoMerloOffloadLiveProgress progress, ZentoLanguage language,
                                                       bool compact, std::function<void()> onCancel,
                                                       std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), language_(language), compact_(compact),
      onCancel_(std::move(onCancel)), onDismiss_(std::move(onDismiss)),
      presentation_(present(progress_, language_, static_cast<bool>(onCancel_), static_cast<bool>(onDismiss_))) {
    setAttribute(Qt::WA_TranslucentBackground);
    const Metrics& m = compact_ ? kCompact : kFull;
    auto* stack = new QVBoxLayout(this);
    // The layout takes whole pixels. The spacing and padding values in both forms are whole
    // numbers, so these casts lose nothing.
    stack->setSpacing(static_cast<int>(m.stackSpacing));
    stack->setContentsMargins(static_cast<int>(m.horizontalPadding), static_cast<int>(m.verticalPadding),
                              static_cast<int>(m.horizontalPadding), static_cast<int>(m.verticalPadding));

    stack->addWidget(buildHeader());

    const ZentoColor& accent = presentation_.accent;
    progressBar_ = new CapsuleGauge(presentation_.fraction, m.barHeight, kBarMinimumFill,
                                    toQColor(ZentoColor::white(kBarTrackOpacity)),
                                    toQColor(accent.withOpacity(kBarStartOpacity)), toQColor(accent), this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    stack->addWidget(progressBar_);

    // An empty detail gets no widget at all, so the layout does not leave a spacing gap for it.
    if (!presentation_.detail.empty()) {
        auto* detail = new LineLabel(qs(presentation_.detail),
                                     ZentoFont::system(m.detailPoints, ZentoFontWeight::regular,
                                                       ZentoFontDesign::monospaced),
                                     toQColor(ZentoGlassTokens::textSecondary()), this);
        detail->setObjectName(QStringLiteral("detail"));
        detail->setMaxLines(m.detailLines);
        stack->addWidget(detail);
    }
    if (!compact_) {
        stack->addWidget(buildPills());
    }
}

// Builds the row from left to right: spinner or seal, badge, title, stretch, byte counts,
// percentage, button. It reads presentation_, which must be filled beforehand, and leaves the
// button it creates in actionButton_.
QWidget* ZentoOffloadProgressBanner::buildHeader() {
    const Metrics& m = compact_ ? kCompact : kFull;
    const QColor accent = toQColor(presentation_.accent);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(kHeaderSpacing));

    // showsSpinner equals isRunning, so the seal stands for every state that is not running, and
    // it is drawn in the success colour, not in the accent.
    if (presentation_.showsSpinner) {
        auto* spinner = new suiteviews::BusySpinner(header);
        spinner->setObjectName(QStringLiteral("spinner"));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
        auto* seal = new ZentoSymbol(kCompletedSymbol, toQColor(ZentoGlassTokens::success()), m.sealPoints, header);
        seal->setObjectName(QStringLiteral("seal"));
        row->addWidget(seal, 0, Qt::AlignVCenter);
    }

    auto* badge = new ZentoCapsuleLabel(
        ZentoFont::system(m.badgePoints, ZentoFontWeight::bold, ZentoFontDesign::monospaced),
        kBadgeHorizontalPadding, kBadgeVerticalPadding, ZentoCapsuleLabel::capsule, header);
    badge->setContent(qs(presentation_.badge), accent,
                      toQColor(presentation_.accent.withOpacity(kBadgeFillOpacity)));
    badge->setObjectName(QStringLiteral("badge"));
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto* title = new LineLabel(qs(presentation_.title), ZentoFont::system(m.titlePoints, ZentoFontWeight::semibold),
                                toQColor(ZentoGlassTokens::textPrimary()), header);
    title->setObjectName(QStringLiteral("title"));
    row->addWidget(title, 0, Qt::AlignVCenter);
    // The expanding spacer takes up spare width, which keeps the numbers and the button at the far
    // end of the row.
    row->addSpacerItem(new QSpacerItem(static_cast<int>(kMinimumSpacer), 0, QSizePolicy::Expanding));

    // Makes the byte and percentage labels. Their fixed size policy holds them at their preferred
    // size, so a tight row does not squeeze the figures.
    const auto fixedLabel = [header](const std::string& text, const QFont& font, const QColor& colour,
                                     const char* name) {
        auto* label = new LineLabel(QString::fromStdString(IHostLocalizer::localized(text)), font, colour, header);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    if (presentation_.byteCounts) {
        row->addWidget(fixedLabel(*presentation_.byteCounts,
                                  ZentoFont::system(m.bytesPoints, ZentoFontWeight::semibold,
                                                    ZentoFontDesign::monospaced),
                                  toQColor(ZentoGlassTokens::textSecondary()), "byteCounts"),
                       0, Qt::AlignVCenter);
    }
    row->addWidget(fixedLabel(presentation_.percentage,
                              ZentoFont::system(m.percentPoints, ZentoFontWeight::bold, ZentoFontDesign::monospaced),
                              accent, "percentage"),
                   0, Qt::AlignVCenter);

    if (presentation_.button == Button::cancel) {
        auto* cancel = new suiteviews::GlassLabelButton(
            qs(zentoText("Cancel", "İptal", language_)), QString(), 0,
            ZentoFont::system(m.buttonPoints, ZentoFontWeight::semibold), false, header);
        cancel->setObjectName(QStringLiteral("cancel"));
        // The handler is looked up in the member at the time of the click, not copied into the
        // connection. Passing `this` as context ends the connection when the banner is destroyed.
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            if (onCancel_) {
                onCancel_();
            }
        });
        actionButton_ = cancel;
    } else if (presentation_.button == Button::close) {
        auto* close = new ZentoSymbolButton(kCloseSymbol, kCloseSymbolPoints, toQColor(ZentoGlassTokens::textMuted()),
                                            header, 0);
        close->setObjectName(QStringLiteral("close"));
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (onDismiss_) {
                onDismiss_();
            }
        });
        actionButton_ = close;
    }
    // Both kinds of button are placed here, after the percentage, so they take the same spot at
    // the end of the row.
    if (actionButton_ != nullptr) {
        row->addWidget(actionButton_, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* ZentoOffloadProgressBanner::buildPills() {
    auto* grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("stepPills"));
    auto* layout = new ZentoAdaptiveGridLayout(kPillMinimumColumn, kPillSpacing, kPillSpacing, grid);
    for (const StepPill& pill : presentation_.pills) {
        // The view copies the pill's data, so it does not depend on presentation_ afterwards; the
        // grid widget is its parent and deletes it.
        layout->addWidget(new StepPillView(pill, grid));
    }
    return grid;
}

// Paints only the tinted panel and its border. Qt draws child widgets after their parent, so the
// header, bar and pills appear on top.
void ZentoOffloadProgressBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Metrics& m = compact_ ? kCompact : kFull;
    const QRectF shape = rect();
    ZentoGlassShape::fill(painter, shape, m.cornerRadius, toQColor(presentation_.accent.withOpacity(kFillOpacity)));
    ZentoGlassShape::innerBorder(painter, shape, m.cornerRadius,
                                 toQColor(presentation_.accent.withOpacity(kBorderOpacity)));
}

} // namespace zentokit
