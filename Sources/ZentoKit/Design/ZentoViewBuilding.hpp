#pragma once

#include <cmath>
#include <string_view>

#include <QString>

#include "ZentoKit/Localization/ZentoLanguage.hpp"

class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Small pieces the kit's sheets and cards are built from.
namespace zentokit {

// A plain container that paints nothing, so the glass behind it shows.
QWidget* zentoTransparentWidget();

// A vertical stack on `owner` with the spacing and the same margin on every side.
QVBoxLayout* zentoColumn(QWidget* owner, int spacing, int margin = 0);

// A scroll area without frame or background that only scrolls vertically
// and sizes its content to its width.
void zentoMakeClearScrollArea(QScrollArea& area);

// The kit's slim translucent vertical scroll bar, apart from the content, in
// place of the platform's own, which shows white on dark glass.
void zentoUseSlimScrollBar(QScrollArea& area);

// Empties `layout` and the layouts inside it; their widgets are hidden at
// once and deleted when control returns to the event loop (one of them may be
// handling the click that asked for this).
void zentoClearLayout(QLayout& layout);

// A measured length (fractional points) as whole pixels that hold all of it.
inline int ceilInt(double value) { return static_cast<int>(std::ceil(value)); }

// The English or Turkish text for `language`.
QString zentoLocalText(std::string_view en, std::string_view turkish, ZentoLanguage language);

} // namespace zentokit
