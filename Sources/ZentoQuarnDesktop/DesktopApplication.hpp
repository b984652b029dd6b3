#pragma once

#include "Platform/DistributedNotificationCenter.hpp"
#include "Platform/NotificationCenter.hpp"
#include "ZentoQuarnDesktop/DesktopContext.hpp"
#include "ZentoQuarnDesktop/DesktopHostEvents.hpp"
#include "ZentoQuarnDesktop/DesktopOptions.hpp"
#include "ZentoQuarnDesktop/DesktopRuntime.hpp"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>
#include <string>

class QApplication;
class QDBusPendingCallWatcher;
class QIcon;
class QString;

namespace zentokit {
class ZentoFloatingPanelController;
}

namespace zentoquarn {

class CaughtItemsModel;
class DesktopPanelWindow;
class DesktopStatusPanel;
class DesktopTelemetry;
class ServerStatusModel;
class StudioWindow;
class TrayMenuKeyNames;

// The desktop application on the GUI thread: the servers' runtime and its
// status model, the tray icon with the emblem and the menus, the floating
// status panel a tray click toggles, and the studio window. Without a tray
// the status panel is an ordinary window holding the menus, and the tray
// icon appears once a tray does.
class DesktopApplication : public QObject {
    Q_OBJECT
public:
    static constexpr const char* appName = "ZentoQuarn";
    static constexpr const char* bundleIdentifier = "com.kelvane.zentoquarn";
    // Posted by a second start; answered by showing the studio window.
    static constexpr const char* reopenNotification = "com.kelvane.reopenStudioWindow";
    // The product's palette: the windows' ground and the launcher icon's tile.
    static constexpr zentokit::ZentoProductPalette palette = zentokit::ZentoProductPalette::deepEmerald;
    static constexpr int panelWidth = 380;
    static constexpr int panelHeight = 520;

    DesktopApplication(QApplication& application, const DesktopOptions& options);
    ~DesktopApplication() override;

    // Starts the servers and listens for reload and reopen requests, then
    // runs the event loop with the kit's launcher. Gives its exit status.
    int run();

    // Any thread.
    DesktopRuntime& runtime() { return *runtime_; }

    // The bundle the kit reads the program's names and version from.
    static const platform::Bundle& bundle();
    // The emblem as a monochrome template tinted with the palette's text colour.
    static QIcon trayIcon(double devicePixelRatio);
    // A line on standard output for the end-to-end tests, only when
    // ZENTOQUARN_DESKTOP_TEST_STATUS is set.
    static void testStatus(const std::string& text);

    void togglePanel();
    void showStudioWindow();
    // The status panel's window, on a desktop without a tray.
    void showPanelWindow();
    void openFeedback();

private:
    // Looks whether a tray is there now, never waiting on the bus; makes the
    // tray icon once one is.
    void trayHostMayHaveAppeared();
    void trayHostAppeared();
    // Whether a tray shows icons now, asked without Qt: Qt settles once per
    // process whether it talks to a StatusNotifier host, at its first
    // question about a tray, so it is asked only once one is there.
    static bool trayHostPresent();
    // Makes the tray icon with the menus; false when Qt finds no tray after all.
    bool installTray();
    void watchForATrayHost();
    void languageChanged();
    void reportPanel();
    // ZENTOQUARN_DESKTOP_SCREENSHOTS (scripts/screenshots --desktop): pictures
    // of the panel and the studio window as PNGs in that folder, then quit.
    void writeScreenshots(const QString& folder);

    QApplication& application_;
    std::shared_ptr<zentokit::ZentoAppLogger> logger_;
    ServerStatusModel* servers_;
    DesktopTelemetry* telemetry_;
    CaughtItemsModel* caught_;
    DesktopContext context_;
    DesktopHostEvents events_;
    std::unique_ptr<DesktopRuntime> runtime_;
    std::unique_ptr<zentokit::ZentoFloatingPanelController> panel_;
    QPointer<DesktopStatusPanel> panelContent_;
    std::unique_ptr<StudioWindow> studio_;
    std::unique_ptr<DesktopPanelWindow> panelWindow_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QObject* trayHostWatch_ = nullptr;
    // The look for a StatusNotifier host that is still waiting for its answer.
    QDBusPendingCallWatcher* trayHostQuestion_ = nullptr;
    std::unique_ptr<TrayMenuKeyNames> trayMenuKeyNames_;
    std::optional<platform::DistributedNotificationCenter::Observation> reloadObservation_;
    std::optional<platform::DistributedNotificationCenter::Observation> reopenObservation_;
    platform::NotificationCenter::Observation studioObservation_;
};

} // namespace zentoquarn
