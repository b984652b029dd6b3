#pragma once

#include <QColor>

#include "ZentoKit/Design/ZentoColor.hpp"

namespace zentokit {

// The toolkit colour for a kit colour (sRGB channels and opacity as given).
inline QColor toQColor(const ZentoColor& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue), static_cast<float>(colour.opacity));
}

} // namespace zentokit
