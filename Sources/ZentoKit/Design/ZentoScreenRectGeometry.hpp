#pragma once

#include "ZentoKit/System/ZentoVordaLiveStatus.hpp"

#include <QRectF>

namespace zentokit {

// A window frame from Qt's rectangle: its x, y, width and height go through
// `ZentoScreenRect::make` as they stand, so a rectangle of negative width
// gives width 0 rather than a normalized rectangle.
ZentoScreenRect makeZentoScreenRect(const QRectF& rect);

// The frame as Qt's rectangle: origin (x, y), size (width, height), unchanged
// (a decoded negative width stays negative).
QRectF nsRect(const ZentoScreenRect& rect);

} // namespace zentokit
