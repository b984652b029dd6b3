/*
 * Converts window frames to and from Qt's floating-point rectangle; only the way in passes through
 * make.
 */
#include "ZentoKit/Design/ZentoScreenRectGeometry.hpp"

namespace zentokit {

ZentoScreenRect makeZentoScreenRect(const QRectF& rect) {
    return ZentoScreenRect::make({rect.x(), rect.y(), rect.width(), rect.height()});
}

QRectF nsRect(const ZentoScreenRect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height); }

} // namespace zentokit
