#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <memory>

class QDBusMessage;

namespace zentoquarn {

// The tray menu as a StatusNotifier panel reads it, with key names GTK knows.
//
// Qt exports the tray icon's menu over com.canonical.dbusmenu with each key
// named as Qt prints it: "Ctrl+," goes out as [['Control', ',']]. Panels built
// on libdbusmenu-gtk hand that to gtk_accelerator_parse, which knows the key
// only as "comma", and drop the shortcut. This object takes Qt's place on the
// tray's connection, moves Qt's menu object to a path of its own, and hands
// every call and signal through unchanged except for those key names.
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
    static std::unique_ptr<TrayMenuKeyNames> install();

    // The name GTK's accelerator parser knows for a key Qt names `qtName`.
    static QString gtkKeyName(const QString& qtName);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private slots:
    void relaySignal(const QDBusMessage& signal);

private:
    explicit TrayMenuKeyNames(QDBusConnection connection);

    QDBusConnection connection_;
};

} // namespace zentoquarn
