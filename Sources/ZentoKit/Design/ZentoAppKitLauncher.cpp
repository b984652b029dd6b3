#include "ZentoKit/Design/ZentoAppKitLauncher.hpp"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "ZentoKit/Design/ZentoAppMenuController.hpp"
#include "ZentoKit/Design/ZentoWindowActivation.hpp"

namespace zentokit {

namespace {

struct Kept {
    std::shared_ptr<ZentoApplicationDelegate> delegate;
    std::unique_ptr<ZentoAppMenuController> controller;
};

Kept& kept() {
    static Kept value;
    return value;
}

// Menus are widgets: they go with the application object, before the
// window system is shut down.
void releaseKept() {
    kept().controller.reset();
    kept().delegate.reset();
}

} // namespace

int ZentoAppKitLauncher::run(QApplication& application, std::string appName,
                             std::shared_ptr<ZentoApplicationDelegate> delegate,
                             std::function<ZentoLanguage()> language, std::function<std::string()> settingsTitle,
                             std::function<void()> onOpenSettings, std::vector<ZentoMenuElement> fileMenuItems,
                             std::optional<ZentoEditMenuOverrides> editOverrides,
                             std::vector<ZentoCustomMenu> customMenus, std::string closeWindowKeyEquivalent,
                             ZentoKeyModifiers closeWindowModifiers, ZentoMenuInstallation installation) {
    static const bool cleanupAdded = [] {
        qAddPostRoutine(releaseKept);
        return true;
    }();
    (void)cleanupAdded;

    kept().delegate = std::move(delegate);
    kept().controller = std::make_unique<ZentoAppMenuController>(
        std::move(appName), std::move(language), std::move(settingsTitle), std::move(onOpenSettings),
        std::move(fileMenuItems), std::move(editOverrides), std::move(customMenus),
        std::move(closeWindowKeyEquivalent), closeWindowModifiers);

    // The menus' key equivalents work in every window, with or without a menu bar or tray.
    kept().controller->installKeyEquivalentsOnEveryWindow();
    if (installation.menuBar != nullptr) {
        kept().controller->installInto(*installation.menuBar);
    }
    if (installation.trayIcon != nullptr) {
        installation.trayIcon->setContextMenu(kept().controller->asMenu());
    }

    QTimer::singleShot(0, &application, [weak = std::weak_ptr<ZentoApplicationDelegate>(kept().delegate)] {
        if (auto strong = weak.lock()) {
            strong->applicationDidFinishLaunching();
        }
    });
    const int status = application.exec();
    // The program's menus are gone with its event loop.
    if (kept().controller) {
        kept().controller->removeKeyEquivalents();
    }
    return status;
}

ZentoAppMenuController* ZentoAppKitLauncher::menuController() { return kept().controller.get(); }

ZentoApplicationDelegate* ZentoAppKitLauncher::delegate() { return kept().delegate.get(); }

bool ZentoAppKitLauncher::reopen() {
    if (!kept().delegate) {
        return false;
    }
    return kept().delegate->applicationShouldHandleReopen(!ZentoWindowActivation::visibleTopLevelWindows().empty());
}

} // namespace zentokit
