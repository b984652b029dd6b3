#include "ZentoQuarnDesktop/TrayMenuKeyNames.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <utility>

namespace zentoquarn {

namespace {

// One menu item of GetLayout's answer, (ia{sv}av): its id, its properties
// and its children, each a variant holding the same structure.
struct MenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

// One item of GetGroupProperties and ItemsPropertiesUpdated, (ia{sv}).
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// A shortcut as dbusmenu carries it: one list of tokens per key press.
using MenuShortcut = QList<QStringList>;

} // namespace

} // namespace zentoquarn

Q_DECLARE_METATYPE(zentoquarn::MenuLayoutItem)
Q_DECLARE_METATYPE(zentoquarn::MenuItemProperties)

namespace zentoquarn {

namespace {

constexpr const char* dbusMenuInterface = "com.canonical.dbusmenu";
constexpr const char* shortcutProperty = "shortcut";

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayoutItem& child : item.children) argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuLayoutItem childItem;
        child.variant().value<QDBusArgument>() >> childItem;
        item.children.append(std::move(childItem));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<MenuLayoutItem>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<QList<MenuItemProperties>>();
        qDBusRegisterMetaType<MenuShortcut>();
        return true;
    }();
    (void)registered;
}

// A value as it came off the bus: complex types arrive as a QDBusArgument.
template <typename T>
T fromBus(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        T result;
        value.value<QDBusArgument>() >> result;
        return result;
    }
    return value.value<T>();
}

QVariant renamedShortcut(const QVariant& value) {
    MenuShortcut shortcut = fromBus<MenuShortcut>(value);
    for (QStringList& press : shortcut) {
        if (!press.isEmpty()) press.back() = TrayMenuKeyNames::gtkKeyName(press.back());
    }
    return QVariant::fromValue(shortcut);
}

void renameKeys(QVariantMap& properties) {
    const auto shortcut = properties.find(QLatin1String(shortcutProperty));
    if (shortcut != properties.end()) shortcut.value() = renamedShortcut(shortcut.value());
}

void renameKeys(MenuLayoutItem& item) {
    renameKeys(item.properties);
    for (MenuLayoutItem& child : item.children) renameKeys(child);
}

QVariant renamedItemList(const QVariant& value) {
    auto items = fromBus<QList<MenuItemProperties>>(value);
    for (MenuItemProperties& item : items) renameKeys(item.properties);
    return QVariant::fromValue(items);
}

// The arguments of a reply or signal from Qt's menu with every key name
// GTK would refuse renamed; everything else as it was.
QList<QVariant> renamed(const QString& member, QList<QVariant> arguments) {
    if (member == QLatin1String("GetLayout") && arguments.size() == 2) {
        auto layout = fromBus<MenuLayoutItem>(arguments[1]);
        renameKeys(layout);
        arguments[1] = QVariant::fromValue(layout);
    } else if (member == QLatin1String("GetGroupProperties") && arguments.size() == 1) {
        arguments[0] = renamedItemList(arguments[0]);
    } else if (member == QLatin1String("ItemsPropertiesUpdated") && !arguments.isEmpty()) {
        arguments[0] = renamedItemList(arguments[0]);
    }
    return arguments;
}

} // namespace

QString TrayMenuKeyNames::gtkKeyName(const QString& qtName) {
    // Qt's portable key texts where GTK's key names (X keysym names) differ.
    static const std::array<std::pair<const char*, const char*>, 17> names{{
        {",", "comma"},
        {".", "period"},
        {"/", "slash"},
        {";", "semicolon"},
        {"'", "apostrophe"},
        {"`", "grave"},
        {"[", "bracketleft"},
        {"]", "bracketright"},
        {"\\", "backslash"},
        {"=", "equal"},
        {"Esc", "Escape"},
        {"Del", "Delete"},
        {"Ins", "Insert"},
        {"PgUp", "Page_Up"},
        {"PgDown", "Page_Down"},
        {"Backspace", "BackSpace"},
        {"Space", "space"},
    }};
    for (const auto& [qt, gtk] : names) {
        if (qtName == QLatin1String(qt)) return QString::fromLatin1(gtk);
    }
    return qtName;
}

TrayMenuKeyNames::TrayMenuKeyNames(QDBusConnection connection) : connection_(std::move(connection)) {}

std::unique_ptr<TrayMenuKeyNames> TrayMenuKeyNames::install() {
    // Qt's D-Bus tray icon talks on a connection named after the bus name it
    // owns, "org.kde.StatusNotifierItem-<pid>-<n>", n counting the process's
    // tray icons from 1.
    constexpr int trayIconsLookedAt = 16;
    for (int number = 1; number <= trayIconsLookedAt; ++number) {
        const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(number);
        QDBusConnection connection(name);
        if (!connection.isConnected()) continue;
        QObject* toolkitMenu = connection.objectRegisteredAt(QLatin1String(menuPath));
        if (toolkitMenu == nullptr) continue;

        registerTypes();
        std::unique_ptr<TrayMenuKeyNames> keyNames(new TrayMenuKeyNames(connection));
        connection.unregisterObject(QLatin1String(menuPath));
        if (!connection.registerObject(QLatin1String(toolkitMenuPath), toolkitMenu)) {
            connection.registerObject(QLatin1String(menuPath), toolkitMenu);
            return nullptr;
        }
        if (!connection.registerVirtualObject(QLatin1String(menuPath), keyNames.get())) {
            connection.unregisterObject(QLatin1String(toolkitMenuPath));
            connection.registerObject(QLatin1String(menuPath), toolkitMenu);
            return nullptr;
        }
        for (const char* signal : {"LayoutUpdated", "ItemsPropertiesUpdated", "ItemActivationRequested"}) {
            connection.connect(connection.baseService(), QLatin1String(toolkitMenuPath),
                               QLatin1String(dbusMenuInterface), QLatin1String(signal), keyNames.get(),
                               SLOT(relaySignal(QDBusMessage)));
        }
        return keyNames;
    }
    return nullptr;
}

bool TrayMenuKeyNames::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    // A call on our own bus name is delivered in this thread, straight to Qt's object.
    QDBusMessage call = QDBusMessage::createMethodCall(connection.baseService(), QLatin1String(toolkitMenuPath),
                                                       message.interface(), message.member());
    call.setArguments(message.arguments());
    const QDBusMessage reply = connection.call(call);
    if (message.isReplyRequired()) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            connection.send(message.createReply(renamed(message.member(), reply.arguments())));
        } else {
            connection.send(message.createErrorReply(reply.errorName(), reply.errorMessage()));
        }
    }
    return true;
}

QString TrayMenuKeyNames::introspect(const QString&) const {
    // Qt's own description of its menu, without the node around it.
    const QDBusMessage reply = connection_.call(QDBusMessage::createMethodCall(
        connection_.baseService(), QLatin1String(toolkitMenuPath), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QString xml = reply.arguments().first().toString();
    const auto first = xml.indexOf(QLatin1String("<interface"));
    const auto last = xml.lastIndexOf(QLatin1String("</interface>"));
    if (first < 0 || last < first) return {};
    return xml.mid(first, last + qsizetype(sizeof("</interface>") - 1) - first);
}

void TrayMenuKeyNames::relaySignal(const QDBusMessage& signal) {
    QDBusMessage relayed =
        QDBusMessage::createSignal(QLatin1String(menuPath), QLatin1String(dbusMenuInterface), signal.member());
    relayed.setArguments(renamed(signal.member(), signal.arguments()));
    connection_.send(relayed);
}

} // namespace zentoquarn
