#include "ZentoQuarnDesktop/DesktopApplication.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/BuildInfo.hpp"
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
#include "ZentoQuarnDesktop/DesktopStatusPanel.hpp"
#include "ZentoQuarnDesktop/DesktopTelemetry.hpp"
#include "ZentoQuarnDesktop/ServerStatusModel.hpp"
#include "ZentoQuarnDesktop/StudioWindow.hpp"
#include "ZentoQuarnDesktop/TrayMenuKeyNames.hpp"

#include <QApplication>
#include <QDialog>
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
    // Once the servers have reported: the panel, then the studio window, then quit.
    QTimer::singleShot(3000, this, [this, folder] {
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
    if (panel_->isVisible()) {
        panel_->hide();
        togglePanel();
    }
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
    studioObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::string(zentoReopenStudioWindow), [this](const platform::Notification&) { showStudioWindow(); });
    runtime_->start();

    ZentoMenuInstallation installation;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        tray_ = std::make_unique<QSystemTrayIcon>(trayIcon(screen ? screen->devicePixelRatio() : 1.0));
        tray_->setToolTip(appName);
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
        });
        installation.trayIcon = tray_.get();
        tray_->show();
        QApplication::setQuitOnLastWindowClosed(false);
        std::cout << appName << " is in the system tray: its icon is in the panel's notification area"
                  << trayPlaceText(tray_->geometry())
                  << ". Click it for the status panel; its menu opens the studio window. Run zentoquarn-desktop "
                     "again to bring the studio window to the front."
                  << std::endl;
    } else {
        std::cout << "No system tray is available: showing the studio window; " << appName
                  << " quits when it is closed." << std::endl;
        QApplication::setQuitOnLastWindowClosed(true);
        showStudioWindow();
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
    // The launcher gives the tray its menu; once the loop runs, that menu is
    // exported and its key names can be put in the panel's terms.
    if (tray_) {
        QTimer::singleShot(0, this, [this] {
            trayMenuKeyNames_ = TrayMenuKeyNames::install(tray_->contextMenu());
            if (trayMenuKeyNames_) testStatus("tray menu exported with GTK key names");
        });
    }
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
