/*
 * Builds fonts from the application font, converting each requested size to Qt points on the way.
 * Text styles are only a table of sizes and weights that ends in the same builder. Pinning changes
 * two pieces of shared state, the application font and a stored monospaced family, and QFont
 * values handed out earlier keep their old family, so it belongs before any fonts are made.
 */
#include "ZentoKit/Design/ZentoFont.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>

namespace zentokit {

namespace {

// Qt converts point sizes with the screen's logical DPI; a point here is one
// device-independent pixel, so the size is scaled back by 72 / DPI.
double logicalDotsPerInch() {
    if (auto* screen = QGuiApplication::primaryScreen()) {
        return screen->logicalDotsPerInch();
    }
    // Used when there is no primary screen to ask.
    return 96.0;
}

QFont::Weight qtWeight(ZentoFontWeight weight) {
    switch (weight) {
    case ZentoFontWeight::regular:
        return QFont::Normal;
    case ZentoFontWeight::medium:
        return QFont::Medium;
    case ZentoFontWeight::semibold:
        return QFont::DemiBold;
    case ZentoFontWeight::bold:
        return QFont::Bold;
    }
    return QFont::Normal;
}

// Returned by reference so that usePinnedFamilies can write to it. Empty means not pinned, and
// monospacedFamily then asks the system.
QString& pinnedMonospacedFamily() {
    static QString family;
    return family;
}

} // namespace

QFont ZentoFont::system(double points, ZentoFontWeight weight, ZentoFontDesign design) {
    QFont font = QApplication::font();
    if (design == ZentoFontDesign::monospaced) {
        font.setFamilies({monospacedFamily()});
        font.setStyleHint(QFont::Monospace);
    }
    // At 96 DPI a request for 13 becomes 9.75 Qt points, which Qt draws at 9.75 * 96 / 72 = 13
    // pixels.
    font.setPointSizeF(points * 72.0 / logicalDotsPerInch());
    font.setWeight(qtWeight(weight));
    return font;
}

QFont ZentoFont::textStyle(ZentoTextStyle style, std::optional<ZentoFontWeight> weight) {
    // These defaults are the body style, so each case sets only what differs from it.
    double points = 13;
    ZentoFontWeight ownWeight = ZentoFontWeight::regular;
    switch (style) {
    case ZentoTextStyle::headline:
        ownWeight = ZentoFontWeight::semibold;
        break;
    case ZentoTextStyle::body:
        break;
    case ZentoTextStyle::callout:
        points = 12;
        break;
    case ZentoTextStyle::subheadline:
        points = 11;
        break;
    case ZentoTextStyle::footnote:
    case ZentoTextStyle::caption:
    case ZentoTextStyle::caption2:
        points = 10;
        break;
    }
    return system(points, weight.value_or(ownWeight));
}

void ZentoFont::usePinnedFamilies() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(13 * 72.0 / logicalDotsPerInch());
    QApplication::setFont(font);
    pinnedMonospacedFamily() = QStringLiteral("DejaVu Sans Mono");
}

QString ZentoFont::monospacedFamily() {
    if (!pinnedMonospacedFamily().isEmpty()) {
        return pinnedMonospacedFamily();
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace zentokit
