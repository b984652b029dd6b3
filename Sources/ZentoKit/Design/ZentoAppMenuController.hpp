#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include "ZentoKit/Design/ZentoFocusedEditTarget.hpp"
#include "ZentoKit/Design/ZentoKeyModifiers.hpp"
#include "ZentoKit/Design/ZentoMenuElement.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace zentokit {

// Builds and owns an application's menus from the menu model: the
// application menu, File (when it has items), Edit, the custom menus and
// Window, every text in the language the `language` closure returns. Each
// menu is refreshed when it is about to show: titles, hidden and enabled
// states are computed again and dynamic submenus are refilled.
//
// Key equivalents are application-wide shortcuts, live while a window that
// holds them is on screen (installKeyEquivalents). A shortcut of a bound item
// is validated first, as a menu would validate it, and does nothing when the
// item is hidden or disabled at that moment; outside an open menu bound items
// stay armed (visible and enabled) so that their shortcuts reach that check.
//
// Main thread only. The controller owns its top-level menus; it must outlive
// every menu bar or tray it installed them into.
class ZentoAppMenuController : public QObject {
    Q_OBJECT

public:
    ZentoAppMenuController(std::string appName, std::function<ZentoLanguage()> language,
                           std::function<std::string()> settingsTitle, std::function<void()> onOpenSettings,
                           std::vector<ZentoMenuElement> fileMenuItems,
                           std::optional<ZentoEditMenuOverrides> editOverrides,
                           std::vector<ZentoCustomMenu> customMenus, std::string closeWindowKeyEquivalent,
                           ZentoKeyModifiers closeWindowModifiers, QObject* parent = nullptr);
    ~ZentoAppMenuController() override;

    // The top-level menus in menu-bar order.
    const std::vector<QMenu*>& mainMenu() const { return mainMenu_; }
    QMenu* windowsMenu() const { return windowsMenu_; }

    // Adds the top-level menus to a window's menu bar.
    void installInto(QMenuBar& menuBar) const;
    // One menu holding the top-level menus as submenus, for a tray icon;
    // made on first use and owned by the controller.
    QMenu* asMenu();

    // Refreshes a menu that is about to show (its aboutToShow signal).
    void menuNeedsUpdate(QMenu* menu);
    // Refreshes every menu now, as if each were about to show, so that menus
    // a desktop draws itself (a tray's exported menu sizes itself before our
    // refresh at opening could reach it) and the top-level titles show the
    // new texts from the start: the host calls it after a language switch.
    // Safe from inside a menu item's own action: the refresh runs once
    // control is back in the event loop.
    void refreshAllMenus();
    // Refreshes a bound item and tells whether it may run now; true for an
    // item the controller does not run itself.
    bool validateMenuItem(QAction* item);

    // Gives `window` the key equivalents of every menu item, whether or not
    // a menu bar shows the menus; items made later are added too.
    void installKeyEquivalents(QWidget& window);
    // The same for every window of the program now and every window shown
    // from now on (normal windows, dialogs and tool windows).
    void installKeyEquivalentsOnEveryWindow();
    // Takes the key equivalents from every window again and stops following new ones.
    void removeKeyEquivalents();

    // The application's focus widget is a text field (line edit, text edit,
    // plain text edit or spin box).
    static bool isTextInputFocused();
    // Replaces the lookup of the focus widget (tests); an empty function
    // restores QApplication::focusWidget.
    static void setFocusWidgetSource(std::function<QWidget*()> source);

    // The registrations, counted for tests.
    std::size_t itemBindingCount() const { return itemBindings_.size(); }
    std::size_t hiddenCheckCount() const { return hiddenChecks_.size(); }
    std::size_t titleUpdaterCount() const { return titleUpdaters_.size(); }
    std::size_t menuTitleUpdaterCount() const { return menuTitleUpdaters_.size(); }
    std::size_t dynamicSubmenuCount() const { return dynamicSubmenuBuilders_.size(); }

    // The toolkit shortcut for a key equivalent; empty when the key is empty.
    static QKeySequence keySequence(const std::string& keyEquivalent, ZentoKeyModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ItemBinding {
        std::function<std::string()> title;
        std::function<bool()> isEnabled;
        std::function<bool()> isHidden;
        bool skipWhenEditingText = false;
        std::function<void()> action;
    };

    QMenu* makeMenu(QMenu* parentMenu, const QString& title);
    QMenu* addTopLevelMenu(const std::function<std::string()>& title, bool refreshTitle);
    QAction* addAction(QMenu& menu, const std::string& title, const std::string& keyEquivalent,
                       ZentoKeyModifiers modifiers);
    void bind(QAction* action, ItemBinding binding);
    void registerTitle(QAction* action, std::function<std::string()> title);
    void watch(QObject* object);
    void forget(const QObject* object);

    void buildApplicationMenu(const std::function<std::string()>& settingsTitle,
                              const std::function<void()>& onOpenSettings);
    void buildWindowMenu(const std::string& closeWindowKeyEquivalent, ZentoKeyModifiers closeWindowModifiers);
    void appendElements(const std::vector<ZentoMenuElement>& elements, QMenu& menu);
    void populateEditMenu(QMenu& menu, const std::optional<ZentoEditMenuOverrides>& overrides);
    void unregisterBindings(QMenu& menu);
    void handleMenuAction(QAction* sender);
    void armBoundItems(QMenu* menu);
    void refreshMenuTree(QMenu* menu);
    void rebuildWindowList();

    std::function<std::string()> text(std::string en, std::string tr) const;

    void hideApplication();
    void hideOtherApplications();
    void showAllWindows();

    std::string appName_;
    std::function<ZentoLanguage()> language_;
    std::vector<QMenu*> mainMenu_;
    QMenu* windowsMenu_ = nullptr;
    QMenu* trayMenu_ = nullptr;

    // Keyed by the address of the action or menu; an entry goes when its
    // object is destroyed.
    std::unordered_map<const QObject*, ItemBinding> itemBindings_;
    std::unordered_map<const QObject*, std::function<bool()>> hiddenChecks_;
    std::unordered_map<const QObject*, std::function<std::string()>> titleUpdaters_;
    std::unordered_map<const QObject*, std::function<std::string()>> menuTitleUpdaters_;
    std::unordered_map<const QObject*, std::function<std::vector<ZentoMenuElement>()>> dynamicSubmenuBuilders_;
    std::unordered_set<const QObject*> watched_;
    bool refreshPending_ = false;

    // The standard Edit actions without an override, which go to whatever
    // has the focus, and "Hide Others", which only an X11 session offers.
    std::unordered_map<const QObject*, ZentoStandardEdit> standardEdits_;
    QAction* hideOthers_ = nullptr;
    std::vector<QAction*> windowListActions_;
    std::vector<QPointer<QWidget>> hiddenWindows_;
    // The other programs' X11 windows that Hide Others minimised, for Show All.
    std::vector<std::uint32_t> minimizedOthers_;
    // Items with a key equivalent, and the windows that hold them.
    std::vector<QAction*> keyedActions_;
    std::vector<QPointer<QWidget>> keyWindows_;
    // Gives each window shown from now on the key equivalents.
    class WindowWatcher : public QObject {
    public:
        explicit WindowWatcher(ZentoAppMenuController& controller);

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        ZentoAppMenuController& controller_;
    };
    WindowWatcher* windowWatcher_ = nullptr;
};

} // namespace zentokit
