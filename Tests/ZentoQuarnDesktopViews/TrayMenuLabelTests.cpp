#include "ZentoQuarnDesktop/TrayMenuKeyNames.hpp"

#include <gtest/gtest.h>

namespace zentoquarn {
namespace {

// What a GTK panel reads from the tray's menu: dbusmenu marks a mnemonic with
// "_", so a literal "&" goes out as it is and a literal "_" doubled, whatever
// Qt made of the text; a right-to-left name starts with the menu's direction
// and keeps each of its parts in its own.
TEST(TrayMenuLabel, TextsGoOutAsDbusmenuMeansThem) {
    struct Case {
        QString text;
        bool rightToLeftMenu;
        QString qtLabel;
        QString label;
    };
    const QString lrm(QChar(0x200E));
    const QString rlm(QChar(0x200F));
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    const QString persian = QStringLiteral("فارسی");
    const Case cases[] = {
        {QStringLiteral("Send Feedback && Ideas…"), false, QStringLiteral("Send Feedback _& Ideas…"),
         QStringLiteral("Send Feedback & Ideas…")},
        {QStringLiteral("&Quit"), false, QStringLiteral("_Quit"), QStringLiteral("_Quit")},
        {QStringLiteral("my_site && &more & x&"), false, QStringLiteral("my_site _& &more & x&"),
         QStringLiteral("my__site & _more  x&")},
        {QStringLiteral("Plain"), false, QStringLiteral("Plain"), QStringLiteral("Plain")},
        {persian + QStringLiteral(" (Persian)"), false, persian + QStringLiteral(" (Persian)"),
         lrm + fsi + persian + pdi + QStringLiteral(" (") + fsi + QStringLiteral("Persian") + pdi + QStringLiteral(")")},
        {QStringLiteral("\u2713 ") + persian + QStringLiteral(" (Persian)"), true,
         QStringLiteral("\u2713 ") + persian + QStringLiteral(" (Persian)"),
         rlm + QStringLiteral("\u2713 ") + fsi + persian + pdi + QStringLiteral(" (") + fsi + QStringLiteral("Persian") +
             pdi + QStringLiteral(")")},
        {QStringLiteral("System Language (") + persian + QStringLiteral(")"), false,
         QStringLiteral("System Language (") + persian + QStringLiteral(")"),
         lrm + fsi + QStringLiteral("System Language") + pdi + QStringLiteral(" (") + fsi + persian + pdi +
             QStringLiteral(")")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        EXPECT_EQ(TrayMenuKeyNames::qtExportedLabel(each.text), each.qtLabel);
        EXPECT_EQ(TrayMenuKeyNames::dbusMenuLabel(each.text, each.rightToLeftMenu), each.label);
    }
}

} // namespace
} // namespace zentoquarn
