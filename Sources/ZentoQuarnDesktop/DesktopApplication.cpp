#include "ZentoQuarnDesktop/DesktopApplication.hpp"

#include "Platform/BuildInfo.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/Desktop/X11Session.hpp"
#include "Platform/Text.hpp"
#include "ZentoKit/Design/ZentoAppActivationDelegate.hpp"
#include "ZentoKit/Design/ZentoAppKitLauncher.hpp"
#include "ZentoKit/Design/ZentoAppMenuController.hpp"
#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"
#include "ZentoKit/Design/ZentoFeedbackSheet.hpp"
#include "ZentoKit/Design/ZentoFloatingPanel.hpp"
#include "ZentoKit/Design/ZentoFloatingPanelController.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSuiteQuickActionsStrip.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/ZentoAIModelCatalogStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsAccountStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"
#include "ZentoKit/UI/ZentoSuiteBusAccess.hpp"
#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"
#include "ZentoKit/Utilities/ZentoAppLogger.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"
#include "ZentoQuarnDesktop/CaughtItemsCard.hpp"
#include "ZentoQuarnDesktop/CaughtItemsModel.hpp"
#include "ZentoQuarnDesktop/DesktopPanelWindow.hpp"
#include "ZentoQuarnDesktop/DesktopStatusPanel.hpp"
#include "ZentoQuarnDesktop/DesktopTelemetry.hpp"
#include "ZentoQuarnDesktop/ServerStatusModel.hpp"
#include "ZentoQuarnDesktop/StudioWindow.hpp"
#include "ZentoQuarnDesktop/TrayMenuKeyNames.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zentoquarn {

using namespace zentokit;

namespace {

ZentoAppVersion programVersion() {
    return ZentoAppVersion::current(DesktopApplication::bundle(), std::string(platform::BuildInfo::version()),
                                   std::string(platform::BuildInfo::build()));
}

// Where the tray shows the icon, when the tray tells (an XEmbed tray does,
// a StatusNotifier host does not).
std::string trayPlaceText(const QRect& geometry) {
    if (!geometry.isValid() || geometry.isEmpty()) return "";
    return " (at " + std::to_string(geometry.center().x()) + ", " + std::to_string(geometry.center().y()) +
           " on the screen)";
}

constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kStatusNotifierWatcherPath = "/StatusNotifierWatcher";

constexpr int kStatusNotifierTimeoutMs = 5000;

// The question to a StatusNotifier watcher: whether a host (a panel showing
// the items) is there. A watcher that is not running is answered for by the
// bus at once.
QDBusMessage statusNotifierHostQuestion() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kStatusNotifierWatcher), QString::fromLatin1(kStatusNotifierWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kStatusNotifierWatcher) << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

bool saysAHostIsThere(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// Asked once at start, before any window is shown. The answer is awaited on
// the event loop, not in a blocking call: a watcher that never answers
// (a hung panel) delays the first window until the question's time-out, but
// the program goes on handling what reaches it meanwhile.
bool statusNotifierHostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kStatusNotifierWatcher))) {
        return false;
    }
    QDBusPendingCallWatcher question(bus.asyncCall(statusNotifierHostQuestion(), kStatusNotifierTimeoutMs));
    QEventLoop answered;
    QObject::connect(&question, &QDBusPendingCallWatcher::finished, &answered, &QEventLoop::quit);
    DesktopApplication::testStatus("tray watcher asked");
    if (!question.isFinished()) answered.exec();
    return saysAHostIsThere(question.reply());
}

bool onX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

} // namespace

const platform::Bundle& DesktopApplication::bundle() {
    static const platform::Bundle bundle = [] {
        nlohmann::json info = platform::Bundle::main().infoDictionary();
        info["CFBundleIdentifier"] = bundleIdentifier;
        info["CFBundleDisplayName"] = appName;
        info["CFBundleName"] = appName;
        return platform::Bundle(std::move(info), platform::Bundle::main().executablePath());
    }();
    return bundle;
}

void DesktopApplication::testStatus(const std::string& text) {
    static const bool enabled = std::getenv("ZENTOQUARN_DESKTOP_TEST_STATUS") != nullptr;
    if (!enabled) return;
    std::printf("test: %s\n", text.c_str());
    std::fflush(stdout);
}

QIcon DesktopApplication::trayIcon(double devicePixelRatio) {
    const auto emblem = ZentoEmblemRenderer::image(ZentoAppIdentity::zentoQuarn, 22, devicePixelRatio, true);
    if (!emblem || !emblem->bitmap) return {};
    QImage tinted = emblem->bitmap->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The template's shape in the palette's text colour, as a menu bar shows it.
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), toQColor(ZentoGlassTokens::textPrimary()));
    }
    tinted.setDevicePixelRatio(emblem->devicePixelRatio());
    return QIcon(QPixmap::fromImage(tinted));
}

DesktopApplication::DesktopApplication(QApplication& application, const DesktopOptions& options)
    : application_(application), logger_(ZentoAppLogger::shared(appName)), servers_(new ServerStatusModel(this)),
      telemetry_(new DesktopTelemetry(this)), caught_(new CaughtItemsModel(this)),
      context_{appName,
               programVersion(),
               palette,
               logger_,
               servers_,
               telemetry_,
               ZentoCreditsAccountStoreAdapter::makeShared(),
               ZentoAIModelCatalogStoreAdapter::makeShared(),
               ZentoSuiteBusAccess::live(),
               [this] { languageChanged(); },
               caught_},
      events_(logger_, servers_, caught_), runtime_(std::make_unique<DesktopRuntime>(events_, options.ports)) {
    runtime_->setReloadObserver([](int number) {
        // Reloads read files and ask the bridge: never on the GUI thread.
        if (ZentoQtMainThread::isGuiThread()) {
            std::fprintf(stderr, "zentoquarn-desktop: a reload ran on the GUI thread\n");
            std::abort();
        }
        testStatus("reload " + std::to_string(number) + " on the runtime thread");
    });
    panel_ = std::make_unique<ZentoFloatingPanelController>(QSize(panelWidth, panelHeight), true, [] {
        testStatus("panel hidden");
    });
    studio_ = std::make_unique<StudioWindow>(context_);
}

DesktopApplication::~DesktopApplication() {
    reloadObservation_.reset();
    reopenObservation_.reset();
    // The servers stop (PHP workers too) before any view goes.
    runtime_.reset();
}

void DesktopApplication::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    // The tray's place is unknown under StatusNotifierItem: centred on the active screen.
    panel_->show(true, std::nullopt, [this] {
        auto content = std::make_unique<DesktopStatusPanel>(context_);
        panelContent_ = content.get();
        connect(content.get(), &DesktopStatusPanel::serversRendered, this, [this] {
            if (panel_->isVisible()) reportPanel();
        });
        connect(caught_, &CaughtItemsModel::changed, content.get(), [this] {
            if (panel_->isVisible()) reportPanel();
        });
        return content;
    });
    testStatus("panel shown");
    reportPanel();
}

void DesktopApplication::reportPanel() {
    if (!panelContent_) return;
    for (const QString& line : panelContent_->serverCardLines()) testStatus("panel row " + line.toStdString());
    if (CaughtItemsCard* caught = panelContent_->caughtCard()) {
        for (const QString& line : caught->listedLines()) testStatus("panel caught " + line.toStdString());
        // What choosing the newest one shows.
        if (!caught_->items().empty()) {
            const std::string text = caught_->items().front().detailText(ZentoLanguage::current());
            for (const std::string_view line : platform::splitLines(text)) {
                testStatus("panel caught text " + std::string(line));
            }
        }
    }
}

void DesktopApplication::showPanelWindow() {
    if (!panelWindow_) {
        panelWindow_ = std::make_unique<DesktopPanelWindow>(context_);
        panelWindow_->resize(panelWidth + 40, panelHeight + 120);
        panelWindow_->setMinimumSize(panelWidth, 420);
        auto follow = [this](DesktopStatusPanel* content) {
            panelContent_ = content;
            connect(content, &DesktopStatusPanel::serversRendered, this, [this] {
                if (panelWindow_ && panelWindow_->isVisible()) reportPanel();
            });
            connect(caught_, &CaughtItemsModel::changed, content, [this] {
                if (panelWindow_ && panelWindow_->isVisible()) reportPanel();
            });
        };
        follow(panelWindow_->content());
        connect(panelWindow_.get(), &DesktopPanelWindow::contentChanged, this, follow);
        connect(panelWindow_.get(), &DesktopPanelWindow::hidden, this, [] { testStatus("panel window hidden"); });
    }
    if (panelWindow_->isMinimized()) panelWindow_->showNormal();
    panelWindow_->show();
    panelWindow_->raise();
    panelWindow_->activateWindow();
    testStatus("panel window shown");
    reportPanel();
}

void DesktopApplication::showStudioWindow() {
    if (studio_->isMinimized()) studio_->showNormal();
    studio_->show();
    studio_->raise();
    studio_->activateWindow();
    testStatus("studio window shown");
}

void DesktopApplication::openFeedback() {
    showStudioWindow();
    auto* dialog = new QDialog(studio_.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QDialog> guard(dialog);
    layout->addWidget(new ZentoFeedbackSheet(appName, context_.version, context_.palette, ZentoLanguage::current(),
                                             std::nullopt, [guard] {
                                                 if (guard) guard->close();
                                             }));
    dialog->resize(ZentoFeedbackSheet::kMinimumWidth, ZentoFeedbackSheet::kMinimumHeight);
    dialog->open();
}

void DesktopApplication::writeScreenshots(const QString& folder) {
    // Once the servers have reported: the panel's window (without a tray),
    // the panel, then the studio window, then quit.
    QTimer::singleShot(3000, this, [this, folder] {
        if (panelWindow_ && panelWindow_->isVisible()) {
            panelWindow_->grab().save(folder + QStringLiteral("/desktop-panel-window.png"));
        }
        if (!panel_->isVisible()) togglePanel();
        QTimer::singleShot(1000, this, [this, folder] {
            if (QWidget* panel = panel_->panel()) {
                panel->grab().save(folder + QStringLiteral("/desktop-panel.png"));
                // With a mail or dump caught by then, the panel reading the newest one too.
                if (panelContent_ && panelContent_->caughtCard() && !caught_->items().empty()) {
                    panelContent_->caughtCard()->choose(0);
                    QApplication::processEvents();
                    panel->grab().save(folder + QStringLiteral("/desktop-panel-caught.png"));
                }
            }
            panel_->hide();
            showStudioWindow();
            QTimer::singleShot(1500, this, [this, folder] {
                studio_->grab().save(folder + QStringLiteral("/desktop-studio-window.png"));
                testStatus("screenshots written");
                QApplication::quit();
            });
        });
    });
}

void DesktopApplication::languageChanged() {
    // Every text at once: the menus before any of them opens (a tray sizes
    // its menu before our refresh at opening would reach it), the studio
    // window now, and the panel, which builds its content on every show.
    if (ZentoAppMenuController* menus = ZentoAppKitLauncher::menuController()) menus->refreshAllMenus();
    studio_->rebuild();
    if (panelWindow_) panelWindow_->rebuild();
    if (panel_->isVisible()) {
        panel_->hide();
        togglePanel();
    }
}

bool DesktopApplication::trayHostPresent() {
    return statusNotifierHostPresent() || (onX11() && platform::X11Session::hasXEmbedSystemTray());
}

bool DesktopApplication::installTray() {
    if (tray_) return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    tray_ = std::make_unique<QSystemTrayIcon>(trayIcon(screen ? screen->devicePixelRatio() : 1.0));
    tray_->setToolTip(appName);
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
    });
    // Before the launcher runs, it gives the tray its menu itself.
    if (ZentoAppMenuController* menus = ZentoAppKitLauncher::menuController()) tray_->setContextMenu(menus->asMenu());
    tray_->show();
    // Once the loop runs, the tray's menu is exported and its key names can
    // be put in the panel's terms.
    QTimer::singleShot(0, this, [this] {
        if (!tray_ || trayMenuKeyNames_) return;
        trayMenuKeyNames_ = TrayMenuKeyNames::install(tray_->contextMenu());
        if (trayMenuKeyNames_) testStatus("tray menu exported with GTK key names");
    });
    return true;
}

void DesktopApplication::watchForATrayHost() {
    // A tray's coming is asked about now and then: an XEmbed tray announces
    // itself only to clients listening on the root window, and a
    // StatusNotifier watcher may come before the panel that hosts its items.
    // Each look is one question to the bus and one to the X server.
    auto* poll = new QTimer(this);
    trayHostWatch_ = poll;
    poll->setInterval(2000);
    connect(poll, &QTimer::timeout, this, &DesktopApplication::trayHostMayHaveAppeared);
    poll->start();
}

void DesktopApplication::trayHostMayHaveAppeared() {
    if (tray_ || trayHostQuestion_) return;
    if (onX11() && platform::X11Session::hasXEmbedSystemTray()) {
        trayHostAppeared();
        return;
    }
    // The watcher is asked without waiting for it: one that never answers
    // (a hung panel) only leaves this question open until its time-out,
    // while the windows go on answering the person.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    trayHostQuestion_ = new QDBusPendingCallWatcher(bus.asyncCall(statusNotifierHostQuestion(), kStatusNotifierTimeoutMs),
                                                    this);
    connect(trayHostQuestion_, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        trayHostQuestion_ = nullptr;
        if (saysAHostIsThere(answered->reply())) trayHostAppeared();
    });
}

void DesktopApplication::trayHostAppeared() {
    if (tray_ || !installTray()) return;
    // Called from the watch's own signal: it goes once that has returned.
    if (trayHostWatch_) trayHostWatch_->deleteLater();
    trayHostWatch_ = nullptr;
    std::cout << "A system tray is there now: " << appName << "'s icon is in its notification area"
              << trayPlaceText(tray_->geometry()) << "." << std::endl;
    testStatus("tray icon shown");
}

int DesktopApplication::run() {
    const std::string reloadName(SiteRegistryStore::reloadRegistryNotification);
    reloadObservation_.emplace(platform::DistributedNotificationCenter::observe(
        reloadName, [this](const platform::DistributedNotificationCenter::Notification&) {
            runtime_->requestReload();
        }));
    if (!reloadObservation_->isListening()) {
        logger_->log(ZentoLogLevel::warn, DesktopHostEvents::logCategory,
                     "No session bus: registry changes are picked up from the product folder and on SIGHUP.");
    }
    reopenObservation_.emplace(platform::DistributedNotificationCenter::observe(
        reopenNotification, [](const platform::DistributedNotificationCenter::Notification& notification) {
            if (notification.object != bundleIdentifier) return;
            ZentoQtMainThread::post([] {
                testStatus("reopen requested");
                ZentoAppKitLauncher::reopen();
            });
        }));
    // The activation delegate's answer when no window of ours is on screen.
    // Without a tray, the panel's window is the one a second start shows.
    studioObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::string(zentoReopenStudioWindow), [this](const platform::Notification&) {
            if (panelWindow_) {
                showPanelWindow();
            } else {
                showStudioWindow();
            }
        });
    runtime_->start();

    // Closing a window never stops the servers: Quit in the menus does.
    QApplication::setQuitOnLastWindowClosed(false);
    ZentoMenuInstallation installation;
    if (trayHostPresent() && installTray()) {
        installation.trayIcon = tray_.get();
        std::cout << appName << " is in the system tray: its icon is in the panel's notification area"
                  << trayPlaceText(tray_->geometry())
                  << ". Click it for the status panel; its menu opens the studio window. Run zentoquarn-desktop "
                     "again to bring the studio window to the front."
                  << std::endl;
    } else {
        std::cout << "No system tray is available: showing the status panel as a window. Closing it leaves the "
                     "servers running; run zentoquarn-desktop again to show it, and choose Quit "
                  << appName << " in its menu to stop them." << std::endl;
        showPanelWindow();
        installation.menuBar = &panelWindow_->menuBar();
        watchForATrayHost();
    }

    if (const char* folder = std::getenv("ZENTOQUARN_DESKTOP_SCREENSHOTS"); folder && *folder) {
        writeScreenshots(folder);
    }

    std::vector<ZentoMenuElement> fileItems{
        ZentoMenuElement::languageSubmenu([] { return ZentoLanguage::current(); },
                                          [this](ZentoLanguage) { languageChanged(); }),
        ZentoMenuElement::divider(),
        ZentoMenuElement::item([] { return zentoText("Send Feedback", "Geri Bildirimi Gönder", ZentoLanguage::current()); },
                               "", ZentoKeyModifiers(), [this] { openFeedback(); }),
    };
    const int status = ZentoAppKitLauncher::run(
        application_, appName, std::make_shared<ZentoAppActivationDelegate>(bundle()),
        [] { return ZentoLanguage::current(); }, {}, [this] { showStudioWindow(); }, std::move(fileItems),
        std::nullopt, {}, "w", ZentoKeyModifiers::command(), installation);
    if (tray_) {
        trayMenuKeyNames_.reset();
        tray_->hide();
        tray_->setContextMenu(nullptr);
    }
    return status;
}

} // namespace zentoquarn
