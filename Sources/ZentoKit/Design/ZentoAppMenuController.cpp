#include "ZentoKit/Design/ZentoAppMenuController.hpp"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include "Platform/Bundle.hpp"
#include "Platform/Desktop/X11WindowState.hpp"
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"
#include "ZentoKit/Design/ZentoFocusedEditTarget.hpp"
#include "ZentoKit/Design/ZentoWindowActivation.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

namespace zentokit {

namespace {

// The version the feedback page is told when the build carries none.
constexpr const char* kMenuFallbackVersion = "1.0.0";
constexpr const char* kMenuFallbackBuild = "100";

std::function<QWidget*()>& focusWidgetSource() {
    static std::function<QWidget*()> source;
    return source;
}

QWidget* currentFocusWidget() {
    const auto& source = focusWidgetSource();
    return source ? source() : QApplication::focusWidget();
}

// Sends a standard Edit action to the widget that has the focus, the
// toolkit's form of sending it along the responder chain.
void sendStandardAction(ZentoStandardEdit edit) {
    ZentoFocusedEditTarget::perform(currentFocusWidget(), edit);
}

// A window that takes the menus' key equivalents: normal windows, dialogs
// and tool windows such as floating panels, not menus, tips or the desktop.
bool takesKeyEquivalents(const QWidget& widget) {
    // Menu bars and tool bars would show the actions as their own items.
    if (!widget.isWindow() || qobject_cast<const QMenuBar*>(&widget) != nullptr ||
        qobject_cast<const QToolBar*>(&widget) != nullptr) {
        return false;
    }
    switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

// A menu text as the toolkit shows it: "&" marks a mnemonic there, so a
// literal one ("Send Feedback & Ideas…") is doubled.
QString qText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The menu a submenu item opens: the item is that menu's own menu action.
QMenu* submenuOf(QAction* action) {
    auto* menu = qobject_cast<QMenu*>(action->parent());
    return menu != nullptr && menu->menuAction() == action ? menu : nullptr;
}

} // namespace

ZentoAppMenuController::ZentoAppMenuController(
    std::string appName, std::function<ZentoLanguage()> language, std::function<std::string()> settingsTitle,
    std::function<void()> onOpenSettings, std::vector<ZentoMenuElement> fileMenuItems,
    std::optional<ZentoEditMenuOverrides> editOverrides, std::vector<ZentoCustomMenu> customMenus,
    std::string closeWindowKeyEquivalent, ZentoKeyModifiers closeWindowModifiers, QObject* parent)
    : QObject(parent), appName_(std::move(appName)), language_(std::move(language)) {
    buildApplicationMenu(settingsTitle, onOpenSettings);
    if (!fileMenuItems.empty()) {
        QMenu* file = addTopLevelMenu(text("File", "Dosya"), true);
        appendElements(fileMenuItems, *file);
    }
    QMenu* edit = addTopLevelMenu(text("Edit", "Düzen"), true);
    populateEditMenu(*edit, editOverrides);
    for (const ZentoCustomMenu& custom : customMenus) {
        QMenu* menu = addTopLevelMenu(custom.title, true);
        appendElements(custom.elements, *menu);
    }
    buildWindowMenu(closeWindowKeyEquivalent, closeWindowModifiers);
}

ZentoAppMenuController::~ZentoAppMenuController() {
    delete trayMenu_;
    const std::vector<QMenu*> menus = mainMenu_; // each deletion updates the list
    for (QMenu* menu : menus) {
        delete menu;
    }
}

void ZentoAppMenuController::installInto(QMenuBar& menuBar) const {
    for (QMenu* menu : mainMenu_) {
        menuBar.addMenu(menu);
    }
}

QMenu* ZentoAppMenuController::asMenu() {
    if (trayMenu_ == nullptr) {
        trayMenu_ = new QMenu();
        for (QMenu* menu : mainMenu_) {
            trayMenu_->addMenu(menu);
        }
    }
    return trayMenu_;
}

// --- building ------------------------------------------------------------------

std::function<std::string()> ZentoAppMenuController::text(std::string en, std::string tr) const {
    return [language = language_, en = std::move(en), tr = std::move(tr)] { return zentoText(en, tr, language()); };
}

QMenu* ZentoAppMenuController::makeMenu(QMenu* parentMenu, const QString& title) {
    auto* menu = new QMenu(title, parentMenu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { armBoundItems(menu); });
    watch(menu);
    return menu;
}

QMenu* ZentoAppMenuController::addTopLevelMenu(const std::function<std::string()>& title, bool refreshTitle) {
    QMenu* menu = makeMenu(nullptr, qText(title()));
    if (refreshTitle) {
        menuTitleUpdaters_[menu] = title;
    }
    mainMenu_.push_back(menu);
    return menu;
}

QAction* ZentoAppMenuController::addAction(QMenu& menu, const std::string& title, const std::string& keyEquivalent,
                                           ZentoKeyModifiers modifiers) {
    auto* action = new QAction(qText(title), &menu);
    if (!keyEquivalent.empty()) {
        action->setShortcut(keySequence(keyEquivalent, modifiers));
        action->setShortcutContext(Qt::ApplicationShortcut);
        // A shortcut only counts while a widget holding its action is on
        // screen: a closed menu, or one that only a tray shows, is none.
        keyedActions_.push_back(action);
        for (const QPointer<QWidget>& window : keyWindows_) {
            if (window) {
                window->addAction(action);
            }
        }
    }
    menu.addAction(action);
    watch(action);
    return action;
}

void ZentoAppMenuController::installKeyEquivalents(QWidget& window) {
    if (std::find(keyWindows_.begin(), keyWindows_.end(), &window) != keyWindows_.end()) {
        return;
    }
    std::erase_if(keyWindows_, [](const QPointer<QWidget>& kept) { return kept.isNull(); });
    keyWindows_.emplace_back(&window);
    window.addActions(QList<QAction*>(keyedActions_.begin(), keyedActions_.end()));
}

void ZentoAppMenuController::installKeyEquivalentsOnEveryWindow() {
    if (windowWatcher_ != nullptr) {
        return;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (takesKeyEquivalents(*widget)) {
            installKeyEquivalents(*widget);
        }
    }
    windowWatcher_ = new WindowWatcher(*this);
    qApp->installEventFilter(windowWatcher_);
}

void ZentoAppMenuController::removeKeyEquivalents() {
    delete windowWatcher_; // leaves the application's filters with it
    windowWatcher_ = nullptr;
    for (const QPointer<QWidget>& window : std::exchange(keyWindows_, {})) {
        if (window) {
            for (QAction* action : keyedActions_) {
                window->removeAction(action);
            }
        }
    }
}

void ZentoAppMenuController::bind(QAction* action, ItemBinding binding) {
    const bool fresh = itemBindings_.find(action) == itemBindings_.end();
    itemBindings_[action] = std::move(binding);
    if (fresh) {
        connect(action, &QAction::triggered, this, [this, action] { handleMenuAction(action); });
        action->installEventFilter(this);
    }
}

void ZentoAppMenuController::registerTitle(QAction* action, std::function<std::string()> title) {
    titleUpdaters_[action] = std::move(title);
}

void ZentoAppMenuController::watch(QObject* object) {
    if (watched_.insert(object).second) {
        // Only the address is used, as a key: the object is half gone by then.
        connect(object, &QObject::destroyed, this, [this, object] { forget(object); });
    }
}

void ZentoAppMenuController::forget(const QObject* object) {
    watched_.erase(object);
    itemBindings_.erase(object);
    hiddenChecks_.erase(object);
    titleUpdaters_.erase(object);
    standardEdits_.erase(object);
    menuTitleUpdaters_.erase(object);
    dynamicSubmenuBuilders_.erase(object);
    std::erase_if(windowListActions_, [object](QAction* action) { return action == object; });
    std::erase_if(keyedActions_, [object](QAction* action) { return action == object; });
    std::erase_if(mainMenu_, [object](QMenu* menu) { return menu == object; });
    if (object == trayMenu_) {
        trayMenu_ = nullptr;
    }
    if (object == windowsMenu_) {
        windowsMenu_ = nullptr;
    }
    if (object == hideOthers_) {
        hideOthers_ = nullptr;
    }
}

void ZentoAppMenuController::buildApplicationMenu(const std::function<std::string()>& settingsTitle,
                                                  const std::function<void()>& onOpenSettings) {
    // The application menu keeps the application's name in every language.
    QMenu* menu = addTopLevelMenu([name = appName_] { return name; }, false);

    if (onOpenSettings) {
        auto title = settingsTitle ? settingsTitle : text("Settings…", "Ayarlar…");
        QAction* settings = addAction(*menu, title(), ",", ZentoKeyModifiers::command());
        bind(settings, {title, {}, {}, false, onOpenSettings});
        menu->addSeparator();
    }

    auto feedbackTitle = text("Send Feedback & Ideas…", "Geri Bildirim & Fikir Gönder…");
    QAction* feedback = addAction(*menu, feedbackTitle(), "", ZentoKeyModifiers::none());
    bind(feedback, {feedbackTitle, {}, {}, false, [name = appName_, language = language_] {
                        ZentoFeedbackService::openInBrowser(
                            name, ZentoAppVersion::current(platform::Bundle::main(), kMenuFallbackVersion, kMenuFallbackBuild),
                            ZentoFeedbackKind::feature, language(), std::nullopt);
                    }});
    menu->addSeparator();

    auto hideTitle = text("Hide " + appName_, appName_ + " Uygulamasını Gizle");
    QAction* hide = addAction(*menu, hideTitle(), "h", ZentoKeyModifiers::command());
    registerTitle(hide, hideTitle);
    connect(hide, &QAction::triggered, this, [this] { hideApplication(); });

    // Other programs' windows are minimised through the X11 window manager;
    // under Wayland no program may do that, and the item stays, disabled.
    auto othersTitle = text("Hide Others", "Diğerlerini Gizle");
    hideOthers_ = addAction(*menu, othersTitle(), "h", ZentoKeyModifiers::command() | ZentoKeyModifiers::option());
    hideOthers_->setEnabled(QGuiApplication::platformName() == QLatin1String("xcb") &&
                            platform::X11WindowState::canMinimizeOtherApplications());
    registerTitle(hideOthers_, othersTitle);
    connect(hideOthers_, &QAction::triggered, this, [this] { hideOtherApplications(); });

    auto showAllTitle = text("Show All", "Tümünü Göster");
    QAction* showAll = addAction(*menu, showAllTitle(), "", ZentoKeyModifiers::none());
    registerTitle(showAll, showAllTitle);
    connect(showAll, &QAction::triggered, this, [this] { showAllWindows(); });
    menu->addSeparator();

    auto quitTitle = text("Quit " + appName_, appName_ + " Uygulamasından Çık");
    QAction* quit = addAction(*menu, quitTitle(), "q", ZentoKeyModifiers::command());
    registerTitle(quit, quitTitle);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void ZentoAppMenuController::buildWindowMenu(const std::string& closeWindowKeyEquivalent,
                                             ZentoKeyModifiers closeWindowModifiers) {
    windowsMenu_ = addTopLevelMenu(text("Window", "Pencere"), true);
    QMenu& menu = *windowsMenu_;

    auto minimizeTitle = text("Minimize", "Küçült");
    QAction* minimize = addAction(menu, minimizeTitle(), "m", ZentoKeyModifiers::command());
    registerTitle(minimize, minimizeTitle);
    connect(minimize, &QAction::triggered, this, [] {
        if (QWidget* window = QApplication::activeWindow()) {
            window->showMinimized();
        }
    });

    auto closeTitle = text("Close Window", "Pencereyi Kapat");
    QAction* close = addAction(menu, closeTitle(), closeWindowKeyEquivalent, closeWindowModifiers);
    registerTitle(close, closeTitle);
    connect(close, &QAction::triggered, this, [] {
        if (QWidget* window = QApplication::activeWindow()) {
            window->close();
        }
    });
    menu.addSeparator();

    auto frontTitle = text("Bring All to Front", "Tümünü Öne Getir");
    QAction* front = addAction(menu, frontTitle(), "", ZentoKeyModifiers::none());
    registerTitle(front, frontTitle);
    connect(front, &QAction::triggered, this, [] {
        for (QWidget* window : ZentoWindowActivation::visibleNormalWindows()) {
            window->raise();
        }
    });

    // After the refresh of the items above: the list of open windows.
    connect(&menu, &QMenu::aboutToShow, this, [this] { rebuildWindowList(); });
}

void ZentoAppMenuController::populateEditMenu(QMenu& menu, const std::optional<ZentoEditMenuOverrides>& overrides) {
    const ZentoEditMenuOverrides none;
    const ZentoEditMenuOverrides& given = overrides ? *overrides : none;

    struct EditItem {
        const char* en;
        const char* tr;
        const char* key;
        ZentoKeyModifiers modifiers;
        std::optional<ZentoStandardEdit> edit; // the standard action; none for Duplicate
        const std::function<void()>& replacement;
        const std::function<bool()>* canPerform; // Undo and Redo only
    };
    const ZentoKeyModifiers command = ZentoKeyModifiers::command();
    const EditItem items[] = {
        {"Undo", "Geri Al", "z", command, ZentoStandardEdit::undo, given.undo, &given.canUndo},
        {"Redo", "Yinele", "z", command | ZentoKeyModifiers::shift(), ZentoStandardEdit::redo, given.redo,
         &given.canRedo},
        {nullptr, nullptr, nullptr, command, std::nullopt, none.undo, nullptr},
        {"Cut", "Kes", "x", command, ZentoStandardEdit::cut, given.cut, nullptr},
        {"Copy", "Kopyala", "c", command, ZentoStandardEdit::copy, given.copy, nullptr},
        {"Paste", "Yapıştır", "v", command, ZentoStandardEdit::paste, given.paste, nullptr},
        {"Duplicate", "Çoğalt", "d", command, std::nullopt, given.duplicate, nullptr},
        {"Select All", "Tümünü Seç", "a", command, ZentoStandardEdit::selectAll, given.selectAll, nullptr},
    };

    for (const EditItem& item : items) {
        if (item.en == nullptr) {
            menu.addSeparator();
            continue;
        }
        if (!item.edit && !item.replacement) {
            continue; // Duplicate exists only with its override
        }
        auto title = text(item.en, item.tr);
        QAction* action = addAction(menu, title(), item.key, item.modifiers);
        if (!item.replacement) {
            registerTitle(action, title);
            standardEdits_[action] = *item.edit;
            connect(action, &QAction::triggered, this, [edit = *item.edit] { sendStandardAction(edit); });
            continue;
        }
        std::function<void()> run = item.replacement;
        if (item.edit) {
            // A focused text field edits its own text; the host's action runs otherwise.
            run = [edit = *item.edit, replacement = item.replacement] {
                if (isTextInputFocused()) {
                    sendStandardAction(edit);
                } else {
                    replacement();
                }
            };
        }
        std::function<bool()> isEnabled;
        if (item.canPerform != nullptr) {
            isEnabled = [can = *item.canPerform] { return isTextInputFocused() || !can || can(); };
        }
        bind(action, {title, std::move(isEnabled), {}, false, std::move(run)});
    }
}

void ZentoAppMenuController::appendElements(const std::vector<ZentoMenuElement>& elements, QMenu& menu) {
    for (const ZentoMenuElement& element : elements) {
        if (const auto* item = element.asItem()) {
            // Built armed: the hidden and enabled states are shown when the menu opens.
            QAction* action = addAction(menu, item->title(), item->keyEquivalent, item->modifiers);
            bind(action, {item->title, item->isEnabled, item->isHidden, item->skipWhenEditingText, item->action});
        } else if (const auto* divider = element.asDivider()) {
            QAction* separator = menu.addSeparator();
            watch(separator);
            if (divider->isHidden) {
                separator->setVisible(!divider->isHidden());
                hiddenChecks_[separator] = divider->isHidden;
            }
        } else if (const auto* submenu = element.asSubmenu()) {
            QMenu* nested = makeMenu(&menu, qText(submenu->title()));
            QAction* parentItem = nested->menuAction();
            watch(parentItem);
            menuTitleUpdaters_[nested] = submenu->title;
            dynamicSubmenuBuilders_[nested] = submenu->items;
            registerTitle(parentItem, submenu->title);
            appendElements(submenu->items(), *nested);
            menu.addAction(parentItem);
        }
    }
}

// --- windows -----------------------------------------------------------------------------

ZentoAppMenuController::WindowWatcher::WindowWatcher(ZentoAppMenuController& controller)
    : QObject(&controller), controller_(controller) {}

bool ZentoAppMenuController::WindowWatcher::eventFilter(QObject* watched, QEvent* event) {
    // Sent before a window is mapped: its key equivalents work from the start.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (takesKeyEquivalents(*widget)) {
            controller_.installKeyEquivalents(*widget);
        }
    }
    return false;
}

// --- refreshing ----------------------------------------------------------------------

bool ZentoAppMenuController::validateMenuItem(QAction* item) {
    const auto found = itemBindings_.find(item);
    if (found == itemBindings_.end()) {
        return true;
    }
    const ItemBinding binding = found->second; // a closure may change the maps
    item->setText(qText(binding.title()));
    if (binding.isHidden) {
        const bool hidden = binding.isHidden();
        item->setVisible(!hidden);
        if (hidden) {
            return false;
        }
    } else {
        item->setVisible(true);
    }
    if (binding.skipWhenEditingText && isTextInputFocused()) {
        return false;
    }
    return binding.isEnabled ? binding.isEnabled() : true;
}

void ZentoAppMenuController::menuNeedsUpdate(QMenu* menu) {
    if (const auto title = menuTitleUpdaters_.find(menu); title != menuTitleUpdaters_.end()) {
        menu->setTitle(qText(title->second()));
    }
    if (const auto builder = dynamicSubmenuBuilders_.find(menu); builder != dynamicSubmenuBuilders_.end()) {
        const auto items = builder->second;
        unregisterBindings(*menu);
        std::vector<QMenu*> nestedMenus;
        for (QAction* action : menu->actions()) {
            if (QMenu* nested = submenuOf(action)) {
                nestedMenus.push_back(nested);
            }
        }
        menu->clear(); // deletes the items the menu owns
        for (QMenu* nested : nestedMenus) {
            delete nested;
        }
        appendElements(items(), *menu);
        return;
    }
    for (QAction* action : menu->actions()) {
        if (itemBindings_.count(action) != 0) {
            const bool enabled = validateMenuItem(action);
            action->setEnabled(enabled && action->isVisible());
            continue;
        }
        if (const auto title = titleUpdaters_.find(action); title != titleUpdaters_.end()) {
            action->setText(qText(title->second()));
        }
        if (const auto hidden = hiddenChecks_.find(action); hidden != hiddenChecks_.end()) {
            action->setVisible(!hidden->second());
        }
        if (const auto edit = standardEdits_.find(action); edit != standardEdits_.end()) {
            action->setEnabled(ZentoFocusedEditTarget::canPerform(currentFocusWidget(), edit->second));
        }
    }
}

void ZentoAppMenuController::refreshAllMenus() {
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    // A dynamic submenu's refresh deletes its items, possibly the one whose
    // action asked for this.
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        const std::vector<QMenu*> menus = mainMenu_;
        for (QMenu* menu : menus) {
            refreshMenuTree(menu);
        }
    });
}

void ZentoAppMenuController::refreshMenuTree(QMenu* menu) {
    menuNeedsUpdate(menu);
    if (menu == windowsMenu_) {
        rebuildWindowList();
    }
    // Closed menus keep their bound items armed for the key equivalents.
    if (!menu->isVisible()) {
        armBoundItems(menu);
    }
    for (QAction* action : menu->actions()) {
        if (QMenu* nested = submenuOf(action)) {
            refreshMenuTree(nested);
        }
    }
}

void ZentoAppMenuController::unregisterBindings(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        if (QMenu* nested = submenuOf(action)) {
            unregisterBindings(*nested);
            menuTitleUpdaters_.erase(nested);
            dynamicSubmenuBuilders_.erase(nested);
        }
        itemBindings_.erase(action);
        hiddenChecks_.erase(action);
        titleUpdaters_.erase(action);
    }
}

void ZentoAppMenuController::armBoundItems(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (itemBindings_.count(action) != 0) {
            action->setVisible(true);
            action->setEnabled(true);
        } else if (standardEdits_.count(action) != 0) {
            action->setEnabled(true);
        }
    }
}

bool ZentoAppMenuController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Shortcut) {
        return QObject::eventFilter(watched, event);
    }
    auto* action = qobject_cast<QAction*>(watched);
    if (action == nullptr || itemBindings_.count(action) == 0) {
        return false;
    }
    const bool allowed = validateMenuItem(action);
    // The menu is closed: keep the item armed for its next shortcut.
    action->setVisible(true);
    return !allowed;
}

void ZentoAppMenuController::handleMenuAction(QAction* sender) {
    const auto found = itemBindings_.find(sender);
    if (found == itemBindings_.end()) {
        return;
    }
    const auto action = found->second.action;
    if (action) {
        action();
    }
}

void ZentoAppMenuController::rebuildWindowList() {
    if (windowsMenu_ == nullptr) {
        return;
    }
    const std::vector<QAction*> previous = windowListActions_;
    windowListActions_.clear();
    for (QAction* action : previous) {
        windowsMenu_->removeAction(action);
        delete action;
    }
    const std::vector<QWidget*> windows = ZentoWindowActivation::visibleNormalWindows();
    if (windows.empty()) {
        return;
    }
    QAction* separator = windowsMenu_->addSeparator();
    windowListActions_.push_back(separator);
    watch(separator);
    for (QWidget* window : windows) {
        QString title = window->windowTitle();
        title = title.isEmpty() ? qText(appName_) : title.replace(QLatin1Char('&'), QLatin1String("&&"));
        auto* action = new QAction(title, windowsMenu_);
        action->setCheckable(true);
        action->setChecked(window->isActiveWindow());
        connect(action, &QAction::triggered, this, [target = QPointer<QWidget>(window)] {
            if (target) {
                ZentoWindowActivation::bringToFront(*target);
            }
        });
        windowsMenu_->addAction(action);
        windowListActions_.push_back(action);
        watch(action);
    }
}

// --- the application's windows ------------------------------------------------------

void ZentoAppMenuController::hideApplication() {
    for (QWidget* window : ZentoWindowActivation::visibleTopLevelWindows()) {
        hiddenWindows_.emplace_back(window);
        window->hide();
    }
}

void ZentoAppMenuController::hideOtherApplications() {
    // Kept until Show All, which brings them back as it does our own.
    for (const std::uint32_t window : platform::X11WindowState::minimizeOtherApplications()) {
        if (std::find(minimizedOthers_.begin(), minimizedOthers_.end(), window) == minimizedOthers_.end()) {
            minimizedOthers_.push_back(window);
        }
    }
}

void ZentoAppMenuController::showAllWindows() {
    const auto windows = std::exchange(hiddenWindows_, {});
    for (const QPointer<QWidget>& window : windows) {
        if (window) {
            window->show();
        }
    }
    platform::X11WindowState::restoreMinimizedWindows(std::exchange(minimizedOthers_, {}));
}

// --- focus ------------------------------------------------------------------------

bool ZentoAppMenuController::isTextInputFocused() {
    return ZentoFocusedEditTarget::isTextInput(currentFocusWidget());
}

void ZentoAppMenuController::setFocusWidgetSource(std::function<QWidget*()> source) {
    focusWidgetSource() = std::move(source);
}

QKeySequence ZentoAppMenuController::keySequence(const std::string& keyEquivalent, ZentoKeyModifiers modifiers) {
    if (keyEquivalent.empty()) {
        return {};
    }
    QString text;
    if (modifiers.contains(ZentoKeyModifiers::command())) {
        text += QStringLiteral("Ctrl+");
    }
    if (modifiers.contains(ZentoKeyModifiers::option())) {
        text += QStringLiteral("Alt+");
    }
    if (modifiers.contains(ZentoKeyModifiers::shift())) {
        text += QStringLiteral("Shift+");
    }
    if (modifiers.contains(ZentoKeyModifiers::control())) {
        text += QStringLiteral("Meta+");
    }
    text += QString::fromStdString(keyEquivalent).toUpper();
    return QKeySequence::fromString(text, QKeySequence::PortableText);
}

} // namespace zentokit
