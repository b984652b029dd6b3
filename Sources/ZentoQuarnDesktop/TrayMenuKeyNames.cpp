#include "ZentoQuarnDesktop/TrayMenuKeyNames.hpp"

#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QHash>
#include <QMenu>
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
constexpr const char* labelProperty = "label";

// Qt's label of each item of the tray's menu, with the label dbusmenu should
// have carried.
using Labels = QHash<QString, QString>;

void collectLabels(const QMenu& menu, bool rightToLeft, Labels& labels) {
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        labels.insert(TrayMenuKeyNames::qtExportedLabel(action->text()),
                      TrayMenuKeyNames::dbusMenuLabel(action->text(), rightToLeft));
        if (QMenu* submenu = action->menu(); submenu != nullptr && submenu != &menu) {
            collectLabels(*submenu, rightToLeft, labels);
        }
    }
}

bool hasRightToLeftLetters(const QString& text) {
    for (const QChar character : text) {
        if (character.direction() == QChar::DirR || character.direction() == QChar::DirAL) return true;
    }
    return false;
}

QString isolated(const QString& part) { return QChar(0x2068) + part + QChar(0x2069); }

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

void renameKeys(QVariantMap& properties, const Labels& labels) {
    const auto shortcut = properties.find(QLatin1String(shortcutProperty));
    if (shortcut != properties.end()) shortcut.value() = renamedShortcut(shortcut.value());
    const auto label = properties.find(QLatin1String(labelProperty));
    if (label != properties.end()) {
        const auto meant = labels.constFind(label.value().toString());
        if (meant != labels.constEnd()) label.value() = meant.value();
    }
}

void renameKeys(MenuLayoutItem& item, const Labels& labels) {
    renameKeys(item.properties, labels);
    for (MenuLayoutItem& child : item.children) renameKeys(child, labels);
}

QVariant renamedItemList(const QVariant& value, const Labels& labels) {
    auto items = fromBus<QList<MenuItemProperties>>(value);
    for (MenuItemProperties& item : items) renameKeys(item.properties, labels);
    return QVariant::fromValue(items);
}

// The arguments of a reply or signal from Qt's menu with every key name
// GTK would refuse renamed and every label as dbusmenu means it; everything
// else as it was.
QList<QVariant> renamed(const QString& member, QList<QVariant> arguments, const Labels& labels) {
    if (member == QLatin1String("GetLayout") && arguments.size() == 2) {
        auto layout = fromBus<MenuLayoutItem>(arguments[1]);
        renameKeys(layout, labels);
        arguments[1] = QVariant::fromValue(layout);
    } else if (member == QLatin1String("GetGroupProperties") && arguments.size() == 1) {
        arguments[0] = renamedItemList(arguments[0], labels);
    } else if (member == QLatin1String("ItemsPropertiesUpdated") && !arguments.isEmpty()) {
        arguments[0] = renamedItemList(arguments[0], labels);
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

QString TrayMenuKeyNames::qtExportedLabel(const QString& text) {
    QString label = text;
    const auto ampersand = label.indexOf(QLatin1Char('&'));
    if (ampersand >= 0 && ampersand < label.size() - 1) label[ampersand] = QLatin1Char('_');
    return label;
}

QString TrayMenuKeyNames::dbusMenuLabel(const QString& text, bool rightToLeftMenu) {
    QString label;
    bool marked = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text[at];
        if (character == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else if (character != QLatin1Char('&') || at + 1 == text.size()) {
            label += character;
        } else if (text[at + 1] == QLatin1Char('&')) {
            label += QLatin1Char('&');
            ++at;
        } else if (!marked) {
            label += QLatin1Char('_');
            marked = true;
        }
    }
    if (!hasRightToLeftLetters(label)) return label;
    // The check mark of a chosen item stays at the menu's leading edge.
    static const QString check = QStringLiteral("\u2713 ");
    const QString prefix = label.startsWith(check) ? check : QString();
    QString name = label.mid(prefix.size());
    const auto open = name.lastIndexOf(QLatin1String(" ("));
    if (open > 0 && name.endsWith(QLatin1Char(')'))) {
        name = isolated(name.left(open)) + QStringLiteral(" (") + isolated(name.mid(open + 2, name.size() - open - 3)) +
               QLatin1Char(')');
    }
    return QChar(rightToLeftMenu ? 0x200F : 0x200E) + prefix + name;
}

TrayMenuKeyNames::TrayMenuKeyNames(QDBusConnection connection, QMenu* menu)
    : connection_(std::move(connection)), menu_(menu) {}

QHash<QString, QString> TrayMenuKeyNames::labels() const {
    // Taken afresh for each answer: titles follow the language, and
    // submenus are rebuilt each time they open.
    Labels labels;
    if (menu_) collectLabels(*menu_, zentokit::ZentoLanguage::current().isRTL(), labels);
    return labels;
}

std::unique_ptr<TrayMenuKeyNames> TrayMenuKeyNames::install(QMenu* menu) {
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
        std::unique_ptr<TrayMenuKeyNames> keyNames(new TrayMenuKeyNames(connection, menu));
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
            connection.send(message.createReply(renamed(message.member(), reply.arguments(), labels())));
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
    relayed.setArguments(renamed(signal.member(), signal.arguments(), labels()));
    connection_.send(relayed);
}

} // namespace zentoquarn
