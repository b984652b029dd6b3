#pragma once

#include <functional>

#include <QPointF>

namespace zentokit {

// Where the pointer is, in global coordinates (top-left origin, y down). The
// window pieces that follow a drag read the pointer through one of these so
// that a test can put it wherever it likes.
using ZentoScreenMouseLocationProvider = std::function<QPointF()>;

// The real pointer: QCursor::pos(). Global positions need a window system
// that has them (X11, XWayland); elsewhere Qt answers with its last known one.
QPointF zentoCurrentScreenMouseLocation();

} // namespace zentokit
