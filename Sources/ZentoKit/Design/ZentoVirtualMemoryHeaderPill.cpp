/*
 * Draws a capsule-shaped button from a memory summary taken at construction, with a dot, a symbol
 * and a text in one tint. The constructor fixes the text, font and tooltip, while the tint and
 * symbol are worked out from the stored summary at each paint. Size hint and painting walk the
 * same paddings and spacings, so a change to one layout must be made in the other. A click ends in
 * the host's callback or, without one, in a launch request on the shared bus.
 */
#include "ZentoKit/Design/ZentoVirtualMemoryHeaderPill.hpp"

#include <cmath>
#include <utility>

#include <QPainter>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSuiteViewParts.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

constexpr double kDotSide = 6;
constexpr double kMemoryPillSymbolPoints = 10;
constexpr double kMemoryPillTitlePoints = 11;
constexpr double kMemoryPillItemSpacing = 5;
constexpr double kMemoryPillHorizontalPadding = 9;
constexpr double kMemoryPillVerticalPadding = 4;
constexpr double kMemoryPillFillOpacity = 0.2;
constexpr double kMemoryPillBorderOpacity = 0.45;
constexpr double kMemoryPillPressedOpacity = 0.7;

QFont titleFont() { return ZentoFont::system(kMemoryPillTitlePoints, ZentoFontWeight::semibold, ZentoFontDesign::monospaced); }

} // namespace

ZentoVirtualMemoryHeaderPill::ZentoVirtualMemoryHeaderPill(ZentoVirtualMemorySummary summary, ZentoLanguage language,
                                                           std::function<void()> onTap,
                                                           std::shared_ptr<ZentoSuiteBusAccess> bus, QWidget* parent)
    : QAbstractButton(parent), summary_(std::move(summary)), language_(language), onTap_(std::move(onTap)),
      bus_(std::move(bus)) {
    setText(QString::fromStdString(pillTitle()));
    // Both the size hint and the painter read this font back through font(), so the measured and
    // the drawn text agree.
    setFont(titleFont());
    setToolTip(QString::fromStdString(zentoText("Virtual Memory active — click to open ZentoMerlo",
                                                "Sanal Bellek aktif — ZentoMerlo ile yönetmek için tıklayın",
                                                language_)));
    // The capsule leaves the corners of the rectangle unpainted, and this lets whatever lies
    // behind show through there.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // The clicked signal also fires for keyboard activation and for click(), so those take the
    // same route as the mouse.
    connect(this, &QAbstractButton::clicked, this, &ZentoVirtualMemoryHeaderPill::tap);
}

std::string ZentoVirtualMemoryHeaderPill::pillTitle(const ZentoVirtualMemorySummary& summary, ZentoLanguage language) {
    const std::string prefix = zentoText("VM", "Sanal Bellek", language);
    const std::string badge = summary.compactBadgeText();
    // The ON suffix is the same in both languages; only the prefix is translated.
    return badge.empty() ? prefix + " ON" : prefix + ": " + badge;
}

ZentoColor ZentoVirtualMemoryHeaderPill::tint(const ZentoVirtualMemorySummary& summary) {
    // Pressure words are compared exactly; critical wins over an expansion,
    // an expansion over a warning.
    if (summary.pressureLevel == "critical") {
        return ZentoGlassTokens::danger();
    }
    if (summary.isZentoMerloVirtualExpansionActive()) {
        return ZentoGlassTokens::accentViolet();
    }
    if (summary.pressureLevel == "warning") {
        return ZentoGlassTokens::warning();
    }
    // Any other pressure word, an empty or differently capitalised one included, ends here when no
    // expansion is active.
    return ZentoGlassTokens::accentCyan();
}

// Pressure plays no part here, so a critical summary with an active expansion pairs the danger
// tint with the drive symbol.
std::string ZentoVirtualMemoryHeaderPill::symbolName(const ZentoVirtualMemorySummary& summary) {
    return summary.isZentoMerloVirtualExpansionActive() ? "externaldrive.badge.timemachine" : "memorychip";
}

QSize ZentoVirtualMemoryHeaderPill::sizeHint() const {
    // Dot, gap, symbol, gap and text: 6 + 5 + 10 + 5 = 26 plus the text width, and 44 plus the
    // text width once both side paddings of 9 are added.
    const double content = kDotSide + kMemoryPillItemSpacing + std::ceil(kMemoryPillSymbolPoints) +
                           kMemoryPillItemSpacing + suiteviews::textWidth(font(), text());
    // The tallest item sets the height: a text 14 high beats the symbol's 10 and gives 14 + 2 * 4
    // = 22.
    const double height = std::max({kDotSide, std::ceil(kMemoryPillSymbolPoints), static_cast<double>(suiteviews::textHeight(font()))});
    return {static_cast<int>(std::ceil(content + 2 * kMemoryPillHorizontalPadding)),
            static_cast<int>(std::ceil(height + 2 * kMemoryPillVerticalPadding))};
}

void ZentoVirtualMemoryHeaderPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (isDown()) {
        // Painter opacity multiplies the alpha of everything drawn after it, so it has to be set
        // before the fill. A fill alpha of 0.2 then shows as 0.14 while the button is down.
        painter.setOpacity(kMemoryPillPressedOpacity);
    }
    const ZentoColor colour = tint();
    const QColor foreground = toQColor(colour);
    const QRectF shape = rect();
    const double radius = ZentoGlassShape::capsuleRadius(shape);
    ZentoGlassShape::fill(painter, shape, radius,
                          toQColor(colour.withOpacity(kMemoryPillFillOpacity)));
    ZentoGlassShape::innerBorder(painter, shape, radius,
                                 toQColor(colour.withOpacity(kMemoryPillBorderOpacity)));

    // x is the left edge of the next item: the dot starts at 9, the symbol at 20 and the text at
    // 35.
    double x = kMemoryPillHorizontalPadding;
    const double middle = height() / 2.0;
    // Without this the ellipse would also get an outline. Text is drawn with the pen, which is why
    // one is set again further down.
    painter.setPen(Qt::NoPen);
    painter.setBrush(foreground);
    painter.drawEllipse(QRectF(x, middle - kDotSide / 2, kDotSide, kDotSide));
    x += kDotSide + kMemoryPillItemSpacing;
    const double side = std::ceil(kMemoryPillSymbolPoints);
    ZentoSymbol::paint(painter, QRectF(x, middle - side / 2, side, side), QString::fromStdString(symbolName()),
                       foreground);
    x += side + kMemoryPillItemSpacing;
    painter.setFont(font());
    painter.setPen(foreground);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}

// A host callback replaces the launch entirely, so the bus is touched only when the callback is
// empty and must be non-null in that case.
void ZentoVirtualMemoryHeaderPill::tap() {
    if (onTap_) {
        onTap_();
        return;
    }
    // Nothing visible happens when ZentoMerlo is neither running nor installed.
    bus_->launch(ZentoSuiteApp::zentoMerlo);
}

} // namespace zentokit
