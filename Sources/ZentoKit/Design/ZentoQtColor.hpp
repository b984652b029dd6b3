#pragma once

#include <QColor>

#include "ZentoKit/Design/ZentoColor.hpp"

namespace zentokit {

// The toolkit colour for a kit colour (sRGB channels and opacity as given).
inline QColor toQColor(const ZentoColor& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue), static_cast<float>(colour.opacity));
}

// A toolkit colour faded by `factor`: its own alpha is scaled, so a host's
// translucent accent stays as faint relative to itself in fills and borders.
inline QColor scaledOpacity(QColor colour, double factor) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return colour;
}

} // namespace zentokit
