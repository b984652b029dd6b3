/*
 * Turns a summary of memory use into a card with badges, action buttons, usage bars and stat
 * pills. present() first decides the texts, colours and visible actions without touching a widget;
 * the constructor then builds the widgets from that result once, so a new summary needs a new
 * card. The header switches between one row and two as its width changes. Clicks go out over the
 * suite bus, and the commands started through runHeadless report back to the feedback handler.
 */
#include "ZentoKit/Design/ZentoVirtualMemoryGaugeCard.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>

#include "Platform/Text.hpp"
#include "ZentoKit/Design/ZentoAdaptiveGridLayout.hpp"
#include "ZentoKit/Design/ZentoCapsuleLabel.hpp"
#include "ZentoKit/Design/ZentoFlowLayout.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSuiteViewParts.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/IHostLocalizer.hpp"
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"

namespace zentokit {

namespace {

using suiteviews::CapsuleGauge;
using suiteviews::LineLabel;
using Presentation = ZentoVirtualMemoryGaugeCard::Presentation;

constexpr ZentoColor kMint = ZentoColor::rgb8(71, 230, 193);

const QString kDiskSymbol = QStringLiteral("externaldrive.badge.timemachine");

constexpr double kGaugeCardPadding = 14;
constexpr double kGaugeCardRadius = 13;
constexpr int kColumnSpacing = 10;

constexpr int kGaugeHeaderSpacing = 8;
constexpr int kHeaderMinimumSpacer = 8;
constexpr double kBadgeSpacing = 7;
constexpr double kBadgeLineSpacing = 5;
constexpr int kGaugeTitleSpacing = 6;
constexpr double kGaugeTitleSymbolPoints = 12;
constexpr double kBadgePoints = 9.5;
constexpr double kStatusHorizontalPadding = 7;
constexpr double kGaugeBadgeHorizontalPadding = 6;
constexpr double kGaugeBadgeVerticalPadding = 2;
constexpr double kStatusFillOpacity = 0.22;
constexpr double kLiveFillOpacity = 0.18;
constexpr int kActionSpacing = 6;
constexpr double kActionSymbolPoints = 10;

// Two columns of this width and the gap between them take 2 × 256 + 14 = 526 pixels.
constexpr double kGaugeMinimumColumn = 256;
constexpr double kGaugeColumnSpacing = 14;
constexpr double kGaugeRowSpacing = 10;
constexpr int kGaugeSpacing = 5;
constexpr double kGaugeValuePoints = 10.5;
constexpr int kGaugeTitleLines = 3;
constexpr double kGaugeHeight = 6;
constexpr double kGaugeMinimumFill = 4;
constexpr double kGaugeTrackOpacity = 0.08;
constexpr double kGaugeEndOpacity = 0.8;

// Four columns of this width and their gaps take 4 × 155 + 3 × 8 = 644 pixels.
constexpr double kGaugePillMinimumColumn = 155;
constexpr double kGaugePillSpacing = 8;
constexpr int kPillLineSpacing = 2;
constexpr int kGaugePillHorizontalPadding = 9;
constexpr int kGaugePillVerticalPadding = 7;
constexpr double kPillRadius = 8;
constexpr double kPillLabelPoints = 9.5;
constexpr double kPillValuePoints = 10.5;
constexpr double kPillDetailPoints = 9;
constexpr double kPillValueMinimumScale = 0.8;

QString gaugeQs(const std::string& text) { return QString::fromStdString(text); }

std::string bytes(std::int64_t count) { return ZentoByteFormatter::format(count); }

// The first match wins, so the order is the ranking: critical pressure hides an active expansion,
// and an active expansion hides swap use. With swap in use and neither of the others, the result
// is cyan. The colour is used for the status badge, the title symbol and the virtual memory bar.
ZentoColor statusColorFor(const ZentoVirtualMemorySummary& summary) {
    // A "warning" pressure level changes nothing here.
    if (summary.pressureLevel == "critical") {
        return ZentoGlassTokens::danger();
    }
    if (summary.isZentoMerloVirtualExpansionActive()) {
        return ZentoGlassTokens::accentViolet();
    }
    if (summary.swapUsedBytes >= 1) {
        return ZentoGlassTokens::accentCyan();
    }
    return ZentoGlassTokens::success();
}

// A total below 1 yields no detail, which also keeps the division below from dividing by zero.
// With 3 of 4 bytes used and encryption on, the text is "75% • AES-XTS". The clamp holds the share
// within 0 to 100 even when the used count exceeds the total.
std::optional<std::string> swapDetail(const ZentoVirtualMemorySummary& summary) {
    if (summary.swapTotalBytes < 1) {
        return std::nullopt;
    }
    const double share = static_cast<double>(summary.swapUsedBytes) / static_cast<double>(summary.swapTotalBytes) * 100;
    const double percent = std::clamp(share, 0.0, 100.0);
    return ZentoVirtualMemoryGaugeCard::wholePercent(percent) + "% • " + (summary.swapEncrypted ? "AES-XTS" : "Plain");
}

// The header's box: its height follows the arrangement the width calls for,
// whichever arrangement it holds at the moment, so that a parent sizing it
// for a new width gets the height it will have after the switch.
class HeaderLayout : public QBoxLayout {
public:
    // Only remembers the widgets; nothing is in the layout until arrange() is called. actions may
    // be null, which stands for a header without buttons, but badges is used without a check.
    HeaderLayout(QWidget* badges, QWidget* actions, QWidget* parent)
        : QBoxLayout(QBoxLayout::LeftToRight, parent), badges_(badges), actions_(actions) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(kGaugeHeaderSpacing);
    }

    // The width the side-by-side arrangement needs: every item at its ideal
    // width, the spacer at its least.
    int rowWidth() const {
        // With badges 300 wide and actions 200 wide this is 300 + 8 + 8 + 8 + 200 = 524: a gap on
        // either side of the spacer, and the spacer itself. stacksAt(523) is then true and
        // stacksAt(524) false.
        int width = badges_->sizeHint().width() + kGaugeHeaderSpacing + kHeaderMinimumSpacer;
        if (actions_ != nullptr) {
            width += kGaugeHeaderSpacing + actions_->sizeHint().width();
        }
        return width;
    }
    bool stacksAt(int width) const { return width < rowWidth(); }

    bool hasHeightForWidth() const override { return true; }
    // Answers from the width alone and not from the current direction. When stacked, the badges
    // may wrap, so their height is asked for at that width: 40 for the badges and 24 for the
    // actions give 40 + 8 + 24 = 72. Side by side, the taller of the two decides.
    // QWidget::heightForWidth returns -1 without a layout that supports it, so the badges need
    // such a layout.
    int heightForWidth(int width) const override {
        const int actionsHeight = actions_ != nullptr ? actions_->sizeHint().height() : 0;
        if (stacksAt(width)) {
            const int badgesHeight = badges_->heightForWidth(width);
            return actions_ != nullptr ? badgesHeight + kGaugeHeaderSpacing + actionsHeight : badgesHeight;
        }
        return std::max(badges_->sizeHint().height(), actionsHeight);
    }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    QSize sizeHint() const override { return {rowWidth(), heightForWidth(rowWidth())}; }
    // The least width is that of the stacked form, where the wider of the two parts decides.
    // Reporting rowWidth() here would keep a parent layout from making the header narrow enough to
    // stack.
    QSize minimumSize() const override {
        int width = badges_->minimumSizeHint().width();
        if (actions_ != nullptr) {
            width = std::max(width, actions_->sizeHint().width());
        }
        // The side-by-side height: the stacked one is asked for by width.
        return {width, heightForWidth(rowWidth())};
    }

    // Rebuilds the item list for the wanted direction. Deleting the items, the spacer among them,
    // leaves the badge and action widgets alive, as they belong to their parent widget, so the
    // same two can be added again.
    void arrange(bool stacked) {
        while (QLayoutItem* item = takeAt(0)) {
            delete item;
        }
        if (stacked) {
            setDirection(QBoxLayout::TopToBottom);
            addWidget(badges_);
            if (actions_ != nullptr) {
                addWidget(actions_, 0, Qt::AlignLeft);
            }
        } else {
            setDirection(QBoxLayout::LeftToRight);
            addWidget(badges_, 0, Qt::AlignVCenter);
            // The spacer takes up the spare width and so pushes the actions to the right edge.
            addSpacerItem(new QSpacerItem(kHeaderMinimumSpacer, 0, QSizePolicy::Expanding));
            if (actions_ != nullptr) {
                addWidget(actions_, 0, Qt::AlignVCenter);
            }
        }
    }

private:
    QWidget* badges_;
    QWidget* actions_;
};

// The header: the title badges, then the action row beside them when the
// row fits the width, else under them.
class HeaderBox : public QWidget {
public:
    // The size policy has to announce height-for-width, or a parent layout would use the plain
    // size hint and not make room for the stacked form. The first arrangement is the row, matching
    // the initial value of stacked_; the two must agree, since resizeEvent acts on a difference
    // only.
    HeaderBox(QWidget* badges, QWidget* actions, QWidget* parent)
        : QWidget(parent), layout_(new HeaderLayout(badges, actions, this)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        layout_->arrange(false);
    }

    bool isStacked() const { return stacked_; }

protected:
    // Rearranges only when the width crosses the threshold, so ordinary resizing does not rebuild
    // the items each time. stacked_ is updated together with the arrangement, so isStacked()
    // reports what the layout holds.
    void resizeEvent(QResizeEvent* event) override {
        const bool stacked = layout_->stacksAt(event->size().width());
        if (stacked != stacked_) {
            stacked_ = stacked;
            layout_->arrange(stacked);
        }
        QWidget::resizeEvent(event);
    }

private:
    HeaderLayout* layout_;
    bool stacked_ = false;
};

// A titled bar: the title and value on one row, the track under them.
QWidget* gaugeBar(const ZentoVirtualMemoryGaugeCard::GaugeBar& bar, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGaugeSpacing);
    auto* row = new QHBoxLayout;
    row->setSpacing(kGaugeHeaderSpacing);
    auto* title = new LineLabel(gaugeQs(bar.title), ZentoFont::textStyle(ZentoTextStyle::caption2, ZentoFontWeight::bold),
                                toQColor(ZentoGlassTokens::textSecondary()), column);
    // A long title wraps under itself rather than hiding behind the value.
    title->setMaxLines(kGaugeTitleLines);
    auto* value = new LineLabel(gaugeQs(bar.value),
                                ZentoFont::system(kGaugeValuePoints, ZentoFontWeight::semibold,
                                                  ZentoFontDesign::monospaced),
                                toQColor(ZentoGlassTokens::textPrimary()), column);
    value->setObjectName(QStringLiteral("value"));
    // Keeps the value at its full size; when the row gets tight, the title gives way.
    value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(title, 0, Qt::AlignVCenter);
    // Takes the spare width, so the title stays at the left and the value at the right.
    row->addStretch(1);
    row->addWidget(value, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    auto* gauge = new CapsuleGauge(bar.fraction, kGaugeHeight, kGaugeMinimumFill,
                                   toQColor(ZentoColor::white(kGaugeTrackOpacity)), toQColor(bar.tint),
                                   toQColor(bar.tint.withOpacity(kGaugeEndOpacity)), column);
    gauge->setObjectName(QStringLiteral("gauge"));
    layout->addWidget(gauge);
    return column;
}

// A stat pill: label, value and an optional detail on a rounded fill.
class StatPillView : public QWidget {
public:
    StatPillView(const ZentoVirtualMemoryGaugeCard::StatPill& pill, QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        // The height is fixed to the content, so a pill with a detail line is taller than one
        // without.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kGaugePillHorizontalPadding, kGaugePillVerticalPadding,
                                   kGaugePillHorizontalPadding, kGaugePillVerticalPadding);
        layout->setSpacing(kPillLineSpacing);
        auto* label = new LineLabel(gaugeQs(pill.label), ZentoFont::system(kPillLabelPoints),
                                    toQColor(ZentoGlassTokens::textMuted()), this);
        label->setObjectName(QStringLiteral("label"));
        layout->addWidget(label);
        auto* value = new LineLabel(gaugeQs(pill.value),
                                    ZentoFont::system(kPillValuePoints, ZentoFontWeight::bold,
                                                      ZentoFontDesign::monospaced),
                                    toQColor(pill.tint), this);
        value->setObjectName(QStringLiteral("value"));
        // Allows the value to shrink to 80 percent of its font size when the pill is narrow.
        value->setMinimumScale(kPillValueMinimumScale);
        layout->addWidget(value);
        // An absent and an empty detail are treated alike: no label is made, so no blank line or
        // extra spacing remains.
        if (pill.detail && !pill.detail->empty()) {
            auto* detail = new LineLabel(gaugeQs(*pill.detail),
                                         ZentoFont::system(kPillDetailPoints, ZentoFontWeight::regular,
                                                           ZentoFontDesign::monospaced),
                                         toQColor(ZentoGlassTokens::textSecondary()), this);
            detail->setObjectName(QStringLiteral("detail"));
            // Cutting in the middle keeps both the start and the end of a long list of names
            // readable.
            detail->setElideMode(Qt::ElideMiddle);
            layout->addWidget(detail);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ZentoGlassShape::fill(painter, rect(), kPillRadius, toQColor(ZentoGlassTokens::surface1()));
    }
};

} // namespace

// NaN is handled first, because clamping does not remove it. The clamp then brings infinities and
// huge values into a range that long long can hold, since converting a double outside that range
// is undefined. std::round takes halves away from zero: 49.5 gives "50", and -0.4 gives "0".
std::string ZentoVirtualMemoryGaugeCard::wholePercent(double percent) {
    if (std::isnan(percent)) {
        return "0";
    }
    const double rounded = std::round(std::clamp(percent, -1e15, 1e15));
    return std::to_string(static_cast<long long>(rounded));
}

// Works from its arguments alone and creates no widgets. The bus is asked about the other
// application here and the answer is stored, so a card does not notice an installation that
// happens after it was built.
Presentation ZentoVirtualMemoryGaugeCard::present(const ZentoVirtualMemorySummary& summary, ZentoLanguage language,
                                                  ZentoColor accentColor, ZentoSuiteBusAccess& bus) {
    Presentation shown;
    shown.vmActive = summary.isAnyVirtualMemoryActive();
    shown.statusColor = statusColorFor(summary);
    shown.title = zentoText("Virtual Memory & ZentoMerlo Pools", "Sanal Bellek & ZentoMerlo Havuzları", language);
    shown.statusBadge = shown.vmActive ? zentoText("ACTIVE", "AÇIK", language) : zentoText("STANDBY", "HAZIR", language);
    if (summary.isZentoMerloRunning) {
        shown.liveBadge = "ZentoMerlo Live";
    }
    // Decides two things: below 1 there is no effective-capacity badge, and the second bar reads
    // "0 B (Standby)" in place of amounts.
    const std::int64_t allocated = summary.totalVirtualAllocatedBytes();
    if (allocated >= 1) {
        shown.effectiveBadge =
            zentoText("Effective: ", "Efektif: ", language) + bytes(summary.totalEffectiveMemoryCapacityBytes());
    }

    // The percentage appears twice, rounded in the text and divided by 100 as the bar's fraction:
    // 74.6 shows as "75%" and passes on 0.746.
    shown.bars[0] = {zentoText("Physical RAM", "Fiziksel RAM", language),
                     bytes(summary.physicalUsedBytes) + " / " + bytes(summary.physicalTotalBytes) + " (" +
                         wholePercent(summary.physicalUsedPercent()) + "%)",
                     summary.physicalUsedPercent() / 100, accentColor};
    shown.bars[1] = {zentoText("Virtual RAM Area (Swap + ZentoMerlo)", "Sanal RAM Alanı (Swap + ZentoMerlo)", language),
                     allocated < 1 ? zentoText("0 B (Standby)", "0 B (Boşta)", language)
                                   : bytes(summary.totalVirtualUsedBytes()) + " / " + bytes(allocated) + " (" +
                                         wholePercent(summary.virtualUsedPercent()) + "%)",
                     summary.virtualUsedPercent() / 100, shown.statusColor};

    const std::string off = zentoText("Off", "Kapalı", language);
    std::string swapLabel = zentoText(zentoSystemWording({"macOS Swap", "macOS Swap"}, {"Swap", "Swap"}), language);
    // The number of swap files is added only when there is one or more: "Swap" with none, "Swap
    // (3)" with three.
    if (summary.swapFileCount >= 1) {
        swapLabel += " (" + std::to_string(summary.swapFileCount) + ")";
    }
    shown.pills[0] = {std::move(swapLabel), bytes(summary.swapUsedBytes) + " / " + bytes(summary.swapTotalBytes),
                      swapDetail(summary), summary.swapUsedBytes >= 1 ? ZentoGlassTokens::accentCyan() : ZentoGlassTokens::textSecondary()};

    // An empty list becomes no detail at all rather than an empty text.
    const auto names = [](const std::vector<std::string>& list) -> std::optional<std::string> {
        if (list.empty()) {
            return std::nullopt;
        }
        return platform::joined(list, ", ");
    };
    // The number of active pools chooses both the value and the tint: with none the pill reads
    // "Off" in the muted colour. The names are shown whenever the list has entries, whatever that
    // number is.
    shown.pills[1] = {zentoText("mmap Disk Pools", "Disk Bellek Havuzu", language),
                      summary.activeDiskPoolCount < 1
                          ? off
                          : bytes(summary.diskPoolActualDiskBytes) + " / " + bytes(summary.diskPoolVirtualBytes),
                      names(summary.diskPoolNames),
                      summary.activeDiskPoolCount >= 1 ? ZentoGlassTokens::accentViolet() : ZentoGlassTokens::textMuted()};
    shown.pills[2] = {zentoText(zentoSystemWording({"Virtual APFS Disk", "Sanal APFS Disk"},
                                                   {"Virtual Sparse Disk", "Sanal Seyrek Disk"}),
                                language),
                      summary.mountedSparseDiskCount < 1
                          ? off
                          : bytes(summary.sparseDiskActualBytes) + " / " + bytes(summary.sparseDiskVirtualBytes),
                      names(summary.sparseDiskNames),
                      summary.mountedSparseDiskCount >= 1 ? kMint : ZentoGlassTokens::textMuted()};
    // The pill has one detail line, and reclaimed memory takes precedence over the names of the
    // RAM disks; the names appear only when less than 1 byte was reclaimed.
    std::optional<std::string> ramDetail;
    if (summary.reclaimedFromFrozenBytes >= 1) {
        ramDetail = "↓ " + bytes(summary.reclaimedFromFrozenBytes);
    } else {
        ramDetail = names(summary.ramDiskNames);
    }
    // One pill serves two figures. A mounted RAM disk shows its size and hides the frozen count;
    // without one the count is shown, as in "3 frozen". Either of them sets the warning tint, so
    // "0 frozen" is muted.
    shown.pills[3] = {zentoText("RAM-Disk / Frozen", "RAM-Disk / Donuk", language),
                      summary.mountedRAMDiskCount < 1
                          ? std::to_string(summary.frozenAppCount) + " " + zentoText("frozen", "donuk", language)
                          : bytes(summary.ramDiskTotalBytes),
                      std::move(ramDetail),
                      summary.mountedRAMDiskCount > 0 || summary.frozenAppCount >= 1 ? ZentoGlassTokens::warning()
                                                                                      : ZentoGlassTokens::textMuted()};

    // The command line tool is looked for only when the application is not installed. With the
    // tool alone the row offers offloading and, if apps are frozen, thawing; the disk lab button
    // needs the installed application.
    const bool installed = bus.isInstalled(ZentoSuiteApp::zentoMerlo);
    shown.showsActions = installed || bus.isCLIAvailable(ZentoSuiteApp::zentoMerlo);
    if (shown.showsActions) {
        shown.smartOffloadTitle = zentoText("Smart Offload", "Akıllı RAM Aç", language);
        if (summary.frozenAppCount >= 1) {
            const std::string count = " (" + std::to_string(summary.frozenAppCount) + ")";
            shown.thawTitle = zentoText("Thaw" + count, "Uyandır" + count, language);
        }
        if (installed) {
            shown.diskLabTitle = zentoText("Disk Lab", "Disk Lab", language);
        }
    }
    return shown;
}

// present() reads summary_, language_, accentColor_ and bus_, so these members must be declared
// before presentation_. bus_ is dereferenced at once and must not be null. The base class receives
// the empty widget that content() returns below, and the sections are stacked in it.
ZentoVirtualMemoryGaugeCard::ZentoVirtualMemoryGaugeCard(ZentoVirtualMemorySummary summary, ZentoLanguage language,
                                                         ZentoColor accentColor, ZentoSuiteApp sourceApp,
                                                         FeedbackHandler onFeedback,
                                                         std::shared_ptr<ZentoSuiteBusAccess> bus, QWidget* parent)
    : ZentoGlassCard(new QWidget, kGaugeCardPadding, kGaugeCardRadius, parent), summary_(std::move(summary)),
      language_(language), accentColor_(accentColor), sourceApp_(sourceApp), onFeedback_(std::move(onFeedback)),
      bus_(std::move(bus)), presentation_(present(summary_, language_, accentColor_, *bus_)) {
    QWidget* body = content();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kColumnSpacing);
    const Presentation& shown = presentation_;
    const QColor status = toQColor(shown.statusColor);

    // Title badges.
    auto* badges = new QWidget(body);
    badges->setObjectName(QStringLiteral("titleBadges"));
    auto* flow = new ZentoFlowLayout(kBadgeSpacing, kBadgeLineSpacing, badges);
    // Symbol and text share one widget, so the flow layout treats them as a single item and cannot
    // break the line between them.
    auto* title = new QWidget(badges);
    title->setObjectName(QStringLiteral("title"));
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(kGaugeTitleSpacing);
    titleRow->addWidget(new ZentoSymbol(kDiskSymbol, status, kGaugeTitleSymbolPoints, title), 0,
                        Qt::AlignVCenter);
    auto* titleText = new LineLabel(gaugeQs(shown.title), ZentoFont::textStyle(ZentoTextStyle::subheadline,
                                                                          ZentoFontWeight::bold),
                                    toQColor(ZentoGlassTokens::textPrimary()), title);
    titleText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleRow->addWidget(titleText, 0, Qt::AlignVCenter);
    flow->addWidget(title);
    auto* statusBadge = new ZentoCapsuleLabel(
        ZentoFont::system(kBadgePoints, ZentoFontWeight::bold, ZentoFontDesign::monospaced),
        kStatusHorizontalPadding, kGaugeBadgeVerticalPadding, ZentoCapsuleLabel::capsule, badges);
    statusBadge->setContent(gaugeQs(shown.statusBadge), status,
                            toQColor(shown.statusColor.withOpacity(kStatusFillOpacity)));
    statusBadge->setObjectName(QStringLiteral("statusBadge"));
    flow->addWidget(statusBadge);
    if (shown.liveBadge) {
        auto* live = new ZentoCapsuleLabel(ZentoFont::system(kBadgePoints, ZentoFontWeight::semibold),
                                           kGaugeBadgeHorizontalPadding, kGaugeBadgeVerticalPadding,
                                           ZentoCapsuleLabel::capsule, badges);
        // This badge's text is a fixed English one in present(), so it is localised here; the
        // other badges arrive in the card's language.
        live->setContent(gaugeQs(IHostLocalizer::localized(*shown.liveBadge)),
                         toQColor(ZentoGlassTokens::success()),
                         toQColor(ZentoGlassTokens::success().withOpacity(kLiveFillOpacity)));
        live->setObjectName(QStringLiteral("liveBadge"));
        flow->addWidget(live);
    }
    if (shown.effectiveBadge) {
        auto* effective = new ZentoCapsuleLabel(
            ZentoFont::system(kBadgePoints, ZentoFontWeight::semibold, ZentoFontDesign::monospaced),
            kGaugeBadgeHorizontalPadding, kGaugeBadgeVerticalPadding, ZentoCapsuleLabel::capsule, badges);
        effective->setContent(gaugeQs(*shown.effectiveBadge), toQColor(ZentoGlassTokens::textSecondary()),
                              toQColor(ZentoGlassTokens::surface2()));
        effective->setObjectName(QStringLiteral("effectiveBadge"));
        flow->addWidget(effective);
    }

    // Action row.
    if (shown.showsActions) {
        actionRow_ = new QWidget(body);
        actionRow_->setObjectName(QStringLiteral("actionRow"));
        // Fixed to its content, so the buttons keep their size and the header's width reckoning
        // with sizeHint() holds.
        actionRow_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* actions = new QHBoxLayout(actionRow_);
        actions->setContentsMargins(0, 0, 0, 0);
        actions->setSpacing(kActionSpacing);
        const QFont font = ZentoFont::textStyle(ZentoTextStyle::caption2, ZentoFontWeight::bold);
        // Adds each button to the row as it is made, so the order of the calls is the order on
        // screen. It captures locals by reference and must not outlive the constructor.
        const auto button = [&](const std::string& label, const char* symbol, bool active, const char* name) {
            auto* made = new suiteviews::GlassLabelButton(gaugeQs(label), QString::fromLatin1(symbol), kActionSymbolPoints,
                                                          font, active, actionRow_);
            made->setObjectName(QString::fromLatin1(name));
            actions->addWidget(made, 0, Qt::AlignVCenter);
            return made;
        };
        smartOffload_ = button(shown.smartOffloadTitle, "bolt.fill", true, "smartOffload");
        // With the card as the connection's context, the handler is dropped when the card is
        // destroyed. The success text is made at the click and is used only if the bus returns no
        // summary of its own.
        connect(smartOffload_, &QAbstractButton::clicked, this, [this] {
            runHeadless(ZentoSuiteCommandKind::merloSmartOffload,
                        zentoText("Completed ZentoMerlo Smart RAM Offload", "ZentoMerlo Akıllı RAM Açma tamamlandı",
                                  language_));
        });
        if (shown.thawTitle) {
            thaw_ = button(*shown.thawTitle, "sun.max.fill", false, "thaw");
            connect(thaw_, &QAbstractButton::clicked, this, [this] {
                runHeadless(ZentoSuiteCommandKind::merloThawAll,
                            zentoText("Thawed all frozen apps via ZentoMerlo CLI",
                                      "ZentoMerlo CLI ile donuk uygulamalar uyandırıldı", language_));
            });
        }
        // Unlike the two buttons before it, this one sends its command directly and does not
        // report to the feedback handler.
        if (shown.diskLabTitle) {
            diskLab_ = button(*shown.diskLabTitle, "externaldrive.badge.timemachine", false, "diskLab");
            connect(diskLab_, &QAbstractButton::clicked, this, [this] {
                // An undeliverable command has no visible effect.
                bus_->send(ZentoSuiteCommandKind::merloOpenDiskLab, sourceApp_, ZentoSuiteApp::zentoMerlo,
                           std::nullopt, std::nullopt, std::nullopt, true, true);
            });
        }
    }
    // Adding the badges and the action row to the header's layout moves them from body to the
    // header as their parent. Both must exist by now, as the header's constructor arranges them at
    // once.
    header_ = new HeaderBox(badges, actionRow_, body);
    header_->setObjectName(QStringLiteral("header"));
    column->addWidget(header_);

    auto* gauges = new QWidget(body);
    gauges->setObjectName(QStringLiteral("gauges"));
    auto* gaugeGrid = new ZentoAdaptiveGridLayout(kGaugeMinimumColumn, kGaugeColumnSpacing, kGaugeRowSpacing, gauges);
    // The bars enter the grid in the order present() filled them, physical memory before virtual
    // memory.
    for (const GaugeBar& bar : shown.bars) {
        gaugeGrid->addWidget(gaugeBar(bar, gauges));
    }
    column->addWidget(gauges);

    auto* pills = new QWidget(body);
    pills->setObjectName(QStringLiteral("pills"));
    auto* pillGrid =
        new ZentoAdaptiveGridLayout(kGaugePillMinimumColumn, kGaugePillSpacing, kGaugePillSpacing, pills);
    for (const StatPill& pill : shown.pills) {
        pillGrid->addWidget(new StatPillView(pill, pills));
    }
    column->addWidget(pills);
}

// The cast is sound because the constructor assigns a HeaderBox to header_; a different widget
// type there would have to change this too.
bool ZentoVirtualMemoryGaugeCard::isHeaderStacked() const { return static_cast<HeaderBox*>(header_)->isStacked(); }

// Starts a command and turns its result into one feedback text. A success with an empty summary
// gives successText, a success with a summary gives that summary, and a failure gives the summary
// as it is. The callback holds copies and no pointer to the card.
void ZentoVirtualMemoryGaugeCard::runHeadless(ZentoSuiteCommandKind kind, std::string successText) {
    // Captured now: the task reports even after the card has gone.
    zentoStartHeadlessCommand(bus_, kind, sourceApp_, ZentoSuiteApp::zentoMerlo,
                              [onFeedback = onFeedback_, success = std::move(successText)](
                                  const ZentoSuiteCommandResult& result) {
                                  // An empty handler is allowed: the command still runs, and its
                                  // result is dropped.
                                  if (!onFeedback) {
                                      return;
                                  }
                                  // A failure reports the bus's own summary, even an empty one.
                                  if (result.succeeded && result.summary.empty()) {
                                      onFeedback(success);
                                  } else {
                                      onFeedback(result.summary);
                                  }
                              });
}

} // namespace zentokit
