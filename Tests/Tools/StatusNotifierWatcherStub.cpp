// A StatusNotifierWatcher of the desktop tests' own on the session bus, in
// place of a desktop's panel: owns "org.kde.StatusNotifierWatcher", says a
// host is there, and for every item that registers prints what a panel would
// show of it, one line each:
//
//   watcher ready
//   item <service>
//   title <Title>
//   tooltip <ToolTip title>
//   icon <W>x<H> (or "icon name <IconName>")
//
// With "--never-answer" it owns the name and takes every call to the watcher
// without ever replying, as a hung panel does ("watcher ready (silent)").
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QVariant property(const QString& service, const QString& path, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

void describe(const QString& service, const QString& path) {
    say(QStringLiteral("item ") + service + path);
    say(QStringLiteral("title ") + property(service, path, QStringLiteral("Title")).toString());
    const QVariant toolTip = property(service, path, QStringLiteral("ToolTip"));
    if (toolTip.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = toolTip.value<QDBusArgument>();
        QString iconName, title, text;
        argument.beginStructure();
        argument >> iconName;
        argument.beginArray();
        while (!argument.atEnd()) {
            argument.beginStructure();
            int width = 0, height = 0;
            QByteArray bytes;
            argument >> width >> height >> bytes;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> text;
        argument.endStructure();
        say(QStringLiteral("tooltip ") + title);
    }
    const QVariant pixmaps = property(service, path, QStringLiteral("IconPixmap"));
    bool reported = false;
    if (pixmaps.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = pixmaps.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            argument.beginStructure();
            int width = 0, height = 0;
            QByteArray bytes;
            argument >> width >> height >> bytes;
            argument.endStructure();
            if (width > 0 && height > 0 && bytes.size() == width * height * 4) {
                say(QStringLiteral("icon %1x%2").arg(width).arg(height));
                reported = true;
            }
        }
        argument.endArray();
    }
    const QString iconName = property(service, path, QStringLiteral("IconName")).toString();
    if (!iconName.isEmpty()) {
        say(QStringLiteral("icon name ") + iconName);
        reported = true;
    }
    if (!reported) say(QStringLiteral("no icon"));
}

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // Either a bus name (the item at /StatusNotifierItem) or an object path on the caller's connection.
        const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
        const QString service = isPath ? message().service() : serviceOrPath;
        const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
        items_ << service + path;
        emit StatusNotifierItemRegistered(service + path);
        // Answered first: the item waits for this call's reply.
        QTimer::singleShot(0, this, [service, path] { describe(service, path); });
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

// Takes every call at its path, properties included, and replies to none.
class SilentWatcher : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (application.arguments().contains(QStringLiteral("--never-answer"))) {
        SilentWatcher silent;
        if (!bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &silent) ||
            !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
            std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher: %s\n",
                         bus.lastError().message().toUtf8().constData());
            return 1;
        }
        say(QStringLiteral("watcher ready (silent)"));
        return application.exec();
    }
    Watcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher: %s\n",
                     bus.lastError().message().toUtf8().constData());
        return 1;
    }
    say(QStringLiteral("watcher ready"));
    return application.exec();
}

#include "StatusNotifierWatcherStub.moc"
