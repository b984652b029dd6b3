#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class QDBusMessage;
class QMenu;

namespace zentoquarn {

// The tray menu as a StatusNotifier panel reads it, with key names and labels
// GTK reads as we mean them.
//
// Qt exports the tray icon's menu over com.canonical.dbusmenu with each key
// named as Qt prints it: "Ctrl+," goes out as [['Control', ',']]. Panels built
// on libdbusmenu-gtk hand that to gtk_accelerator_parse, which knows the key
// only as "comma", and drop the shortcut. Qt also turns the first "&" of a
// label into dbusmenu's mnemonic mark "_", even the first of an "&&" that
// writes a literal "&", and leaves a literal "_" single; and GTK lays a label
// out in the direction of its first letter, so a right-to-left language's
// name puts the English name after it on the left. This object takes Qt's
// place on the tray's connection, moves Qt's menu object to a path of its
// own, and hands every call and signal through unchanged except for those key
// names and labels.
class TrayMenuKeyNames : public QDBusVirtualObject {
    Q_OBJECT
public:
    // The path a StatusNotifier item names as its menu.
    static constexpr const char* menuPath = "/MenuBar";
    // Where Qt's own menu object goes on the same connection.
    static constexpr const char* toolkitMenuPath = "/ToolkitMenuBar";

    // Installs itself over the menu Qt exported for the tray icon of this
    // process; nothing when Qt shows the tray without D-Bus (an XEmbed tray
    // draws our own menu) or has not exported the menu.
    // `menu` is the tray's menu, whose texts say what Qt's labels were.
    static std::unique_ptr<TrayMenuKeyNames> install(QMenu* menu);

    // The name GTK's accelerator parser knows for a key Qt names `qtName`.
    static QString gtkKeyName(const QString& qtName);
    // The label Qt exports for an item whose text is `text`: its first "&"
    // that does not end the text turned into "_".
    static QString qtExportedLabel(const QString& text);
    // The same text as dbusmenu means it: an "&" before a character marks
    // the first mnemonic with "_" (later ones are dropped), "&&" is a
    // literal "&" and a literal "_" is written "__". A text with letters
    // written right to left starts with the mark of the menu's direction
    // (`rightToLeftMenu`), so that GTK lays it out as the menu reads, and a
    // name followed by another in parentheses has each isolated in its own
    // direction.
    static QString dbusMenuLabel(const QString& text, bool rightToLeftMenu);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private slots:
    void relaySignal(const QDBusMessage& signal);

private:
    TrayMenuKeyNames(QDBusConnection connection, QMenu* menu);
    // Qt's labels of the menu as it is now, each with the label meant.
    QHash<QString, QString> labels() const;

    QDBusConnection connection_;
    QPointer<QMenu> menu_;
};

} // namespace zentoquarn
