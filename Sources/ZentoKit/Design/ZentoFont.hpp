#pragma once

#include <optional>

#include <QFont>
#include <QString>

namespace zentokit {

enum class ZentoFontWeight { regular, medium, semibold, bold };

// The default design is the application font's family; monospaced uses the
// monospaced family; rounded falls back to the default family (no rounded face
// is assumed to be installed).
enum class ZentoFontDesign { standard, monospaced, rounded };

// The named text styles, defined once: headline 13 semibold, body 13, callout
// 12, subheadline 11, footnote 10, caption 10, caption2 10.
enum class ZentoTextStyle { headline, body, callout, subheadline, footnote, caption, caption2 };

// System fonts sized in points, where a point is one device-independent pixel.
class ZentoFont {
public:
    ZentoFont() = delete;

    static QFont system(double points, ZentoFontWeight weight = ZentoFontWeight::regular,
                        ZentoFontDesign design = ZentoFontDesign::standard);
    // The style's size and weight; `weight` replaces the style's own weight.
    static QFont textStyle(ZentoTextStyle style, std::optional<ZentoFontWeight> weight = std::nullopt);

    // Pins the families to DejaVu Sans and DejaVu Sans Mono so that tests,
    // the gallery and screenshots render the same on every machine. Call after
    // the application object exists.
    static void usePinnedFamilies();

    static QString monospacedFamily();
};

} // namespace zentokit
