#pragma once

#include <Qt>
#include <QLocale>

#include "ZentoKit/Localization/ZentoLanguage.hpp"

class QWidget;

namespace zentokit {

// Right to left for Arabic, Persian and Hebrew; left to right otherwise.
Qt::LayoutDirection zentoLayoutDirection(ZentoLanguage language);
// The locale named by the language's code ("pt-BR" gives pt_BR).
QLocale zentoLocale(ZentoLanguage language);

// Makes a view tree format numbers and dates for the language.
void zentoLocaleEnvironment(QWidget& widget, ZentoLanguage language);
// Makes a view tree read in the language's direction.
void zentoContentLayoutDirection(QWidget& widget, ZentoLanguage language);

} // namespace zentokit
