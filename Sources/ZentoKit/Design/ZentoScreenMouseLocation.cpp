/*
 * Reads the pointer through QCursor, whose whole-number position converts to QPointF.
 */
#include "ZentoKit/Design/ZentoScreenMouseLocation.hpp"

#include <QCursor>

namespace zentokit {

QPointF zentoCurrentScreenMouseLocation() {
    return QCursor::pos();
}

} // namespace zentokit
