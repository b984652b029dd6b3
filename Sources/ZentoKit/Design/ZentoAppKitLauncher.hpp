#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZentoKit/Design/ZentoApplicationDelegate.hpp"
#include "ZentoKit/Design/ZentoKeyModifiers.hpp"
#include "ZentoKit/Design/ZentoMenuElement.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

class QApplication;
class QMenuBar;
class QSystemTrayIcon;

namespace zentokit {

class ZentoAppMenuController;

// Where the launcher puts the menus: a window's menu bar, a tray icon's
// context menu (the menus as submenus of one menu), both or neither.
struct ZentoMenuInstallation {
    QMenuBar* menuBar = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
};

// A kit-based GUI program's whole start-up: keeps the delegate, builds the
// menus with the app menu controller, gives every window of the program the
// menus' key equivalents, installs the menus where the host asks, tells
// the delegate from the event loop's first turn that launching has finished,
// and runs the event loop. Main thread only.
class ZentoAppKitLauncher {
public:
    ZentoAppKitLauncher() = delete;

    // Every argument after `delegate` goes to ZentoAppMenuController as it
    // stands. Returns the event loop's exit status. The delegate and the
    // controller are kept until the application object goes away; a second
    // call replaces both.
    static int run(QApplication& application, std::string appName,
                   std::shared_ptr<ZentoApplicationDelegate> delegate, std::function<ZentoLanguage()> language,
                   std::function<std::string()> settingsTitle, std::function<void()> onOpenSettings,
                   std::vector<ZentoMenuElement> fileMenuItems, std::optional<ZentoEditMenuOverrides> editOverrides,
                   std::vector<ZentoCustomMenu> customMenus, std::string closeWindowKeyEquivalent,
                   ZentoKeyModifiers closeWindowModifiers, ZentoMenuInstallation installation = {});

    // The kept controller and delegate; null before `run`.
    static ZentoAppMenuController* menuController();
    static ZentoApplicationDelegate* delegate();

    // The user asked for the program again: tells the kept delegate, with
    // whether any window of the program is on screen. False without a delegate.
    static bool reopen();
};

} // namespace zentokit
