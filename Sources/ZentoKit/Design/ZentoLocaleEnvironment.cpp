/*
 * Turns a language into Qt's layout direction and locale and applies either to a widget, from
 * which Qt passes it down to child widgets that have not set their own.
 */
#include "ZentoKit/Design/ZentoLocaleEnvironment.hpp"

#include <QWidget>

namespace zentokit {

Qt::LayoutDirection zentoLayoutDirection(ZentoLanguage language) {
    return language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight;
}

QLocale zentoLocale(ZentoLanguage language) {
    return QLocale(QString::fromUtf8(language.localeIdentifier().data(),
                                     static_cast<qsizetype>(language.localeIdentifier().size())));
}

void zentoLocaleEnvironment(QWidget& widget, ZentoLanguage language) { widget.setLocale(zentoLocale(language)); }

void zentoContentLayoutDirection(QWidget& widget, ZentoLanguage language) {
    widget.setLayoutDirection(zentoLayoutDirection(language));
}

} // namespace zentokit
