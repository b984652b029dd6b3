/*
 * Tests the language submenu and the menu controller, from the descriptions of menu items to the
 * QMenu and QAction objects made from them. A fixture builds controllers whose titles and actions
 * are functions over the fixture's or the test's variables; a test changes such a variable,
 * announces a menu's opening and then looks at texts, enabled states and shortcuts. Opening is
 * simulated by the signal alone, so no popup appears. The focused widget can be set through a
 * static hook, which the fixture clears after each test. Tests of key presses show real windows
 * and wait until they are active.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include "ZentoKitUI/Support/LanguageTestEnvironment.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoAppMenuController.hpp"
#include "ZentoKit/Design/ZentoMenuElement.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {
namespace {

using zentotest::LanguageTestEnvironment;

constexpr std::string_view kCheck = "\u2713 ";

// A divider is neither item nor submenu and gives "---", the same mark the menu texts use for a
// separator.
std::string titleOf(const ZentoMenuElement& element) {
    if (const auto* item = element.asItem()) {
        return item->title();
    }
    if (const auto* submenu = element.asSubmenu()) {
        return submenu->title();
    }
    return "---";
}

// Runs the action directly, without a QAction and so without the enabled check a menu makes. The
// element has to be an item; for a submenu or divider asItem() gives null and there is nothing to
// call.
void choose(const ZentoMenuElement& element) { element.asItem()->action(); }

// A text as the user reads it: "&&" shows one "&".
std::string shown(const QString& text) { return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString(); }

// The visible texts of a menu, separators as "---", after it was refreshed.
std::vector<std::string> texts(QMenu& menu) {
    std::vector<std::string> result;
    for (QAction* action : menu.actions()) {
        result.push_back(action->isSeparator() ? "---" : shown(action->text()));
    }
    return result;
}

std::vector<std::string> menuTitles(const ZentoAppMenuController& controller) {
    std::vector<std::string> result;
    for (QMenu* menu : controller.mainMenu()) {
        result.push_back(shown(menu->title()));
    }
    return result;
}

QMenu* menuTitled(const ZentoAppMenuController& controller, const QString& title) {
    for (QMenu* menu : controller.mainMenu()) {
        if (menu->title() == title) {
            return menu;
        }
    }
    return nullptr;
}

// Takes the first action whose raw text matches, so a literal ampersand is written twice here:
// "Send Feedback && Ideas…". Null means no match, and callers that use the result at once rely on
// the text being present in the current language.
QAction* actionTitled(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Emits the signal a QMenu sends just before it shows, which is where the controller brings texts
// and states up to date, without putting a popup on screen.
void open(QMenu& menu) { emit menu.aboutToShow(); }

// The menu a submenu item opens.
QMenu* submenuOf(QAction* action) {
    // A menu's own action has that menu as its parent. An ordinary item may also have a QMenu as
    // parent, the one it sits in, so the comparison with menuAction() is what tells the two apart;
    // for such an item the answer is null.
    auto* menu = qobject_cast<QMenu*>(action->parent());
    return menu != nullptr && menu->menuAction() == action ? menu : nullptr;
}

// --- the language submenu ------------------------------------------------------

TEST(ZentoLanguageSubmenuTests, FollowingTheSystemMarksOnlyTheSystemEntry) {
    // The system language is German here while the host reports Turkish, so the title and the
    // system entry are in Turkish and the name in brackets is German. No choice has been stored,
    // which is why the mark sits on the system entry.
    LanguageTestEnvironment environment("de");
    const auto submenu = ZentoMenuElement::languageSubmenu([] { return ZentoLanguage::tr; }, {});
    ASSERT_NE(submenu.asSubmenu(), nullptr);
    EXPECT_EQ(submenu.asSubmenu()->title(), "Dil");

    const auto items = submenu.asSubmenu()->items();
    ASSERT_EQ(items.size(), ZentoLanguage::caseCount + 2);
    EXPECT_EQ(titleOf(items[0]), std::string(kCheck) + "Sistem Dili (Deutsch)");
    EXPECT_NE(items[1].asDivider(), nullptr);
    // The system entry and the divider take the first two places, so the language at index 2 is
    // sortedCases()[0].
    for (std::size_t index = 2; index < items.size(); ++index) {
        EXPECT_EQ(titleOf(items[index]), ZentoLanguage::sortedCases()[index - 2].displayName())
            << "no language carries the mark while following the system, not even Deutsch";
        EXPECT_TRUE(items[index].asItem()->keyEquivalent.empty());
    }
}

TEST(ZentoLanguageSubmenuTests, AnExplicitChoiceMarksExactlyThatLanguage) {
    LanguageTestEnvironment environment("de");
    // Storing a choice takes the mark off the system entry, although that entry still names the
    // system's German.
    ZentoLanguage::setCurrent(ZentoLanguage::tr);
    const auto items =
        ZentoMenuElement::languageSubmenu([] { return ZentoLanguage::current(); }, {}).asSubmenu()->items();
    EXPECT_EQ(titleOf(items[0]), "Sistem Dili (Deutsch)");
    // Built with room to spare: GCC 12 takes an append to a fresh short
    // string for a copy out of bounds.
    std::string turkishChecked;
    turkishChecked.reserve(64);
    turkishChecked.append(kCheck).append("Türkçe (Turkish)");
    // The count is needed as well: the comparison in the loop alone would pass if nothing were
    // marked.
    int marked = 0;
    for (const auto& item : items) {
        if (titleOf(item).starts_with(kCheck)) {
            ++marked;
            EXPECT_EQ(titleOf(item), turkishChecked);
        }
    }
    EXPECT_EQ(marked, 1);
}

TEST(ZentoLanguageSubmenuTests, ChoicesAreStoredBeforeTheHostHearsOfThem) {
    LanguageTestEnvironment environment("xx:yy");
    // Both lists grow in the same callback, so equal indexes belong to the same choice. The
    // preference is read before the callback's own setCurrent, which could otherwise hide what had
    // been stored by then.
    std::vector<ZentoLanguage> told;
    std::vector<std::string> storedWhenTold;
    const auto submenu = ZentoMenuElement::languageSubmenu([] { return ZentoLanguage::current(); },
                                                           [&](ZentoLanguage language) {
                                                               storedWhenTold.push_back(
                                                                   LanguageTestEnvironment::storedPreference());
                                                               told.push_back(language);
                                                               // A host that sets the language in reply.
                                                               ZentoLanguage::setCurrent(ZentoLanguage::fr);
                                                           });
    auto items = submenu.asSubmenu()->items();
    EXPECT_EQ(titleOf(items[0]), std::string(kCheck) + "System Language (English)");

    const auto french = std::find_if(items.begin(), items.end(), [](const ZentoMenuElement& element) {
        return titleOf(element) == ZentoLanguage::fr.displayName();
    });
    ASSERT_NE(french, items.end());
    // french points into items, so it has to be used before items is filled again below.
    choose(*french);
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "fr");

    items = submenu.asSubmenu()->items();
    // Choosing the system entry stores "system" and then tells the host. The host answers with
    // French, yet the stored value ends as "system"; for the French entry both steps give "fr", so
    // this is the case that shows the difference.
    choose(items[0]);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], ZentoLanguage::fr);
    EXPECT_EQ(storedWhenTold[0], "fr");
    EXPECT_EQ(told[1], ZentoLanguage::en) << "no supported system language: English";
    EXPECT_EQ(storedWhenTold[1], "system");
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "system") << "the host's setCurrent does not replace it";
}

// --- the controller --------------------------------------------------------------------

struct ControllerOptions {
    // False hands over an empty function, and the application menu then has neither Settings nor
    // the separator after it.
    bool withSettings = true;
    // False leaves the file list empty, and no File menu is made.
    bool withFile = true;
    // An empty key leaves Close Window in the menu without a shortcut.
    std::string closeKey = "w";
    std::optional<ZentoEditMenuOverrides> overrides = std::nullopt;
    std::vector<ZentoCustomMenu> customMenus = {};
};

// Fixture for the controller tests. The counters and the language are reached through lambdas that
// hold this, so a controller must not be used after the fixture is gone; the tests keep theirs as
// locals, which go first.
class ZentoAppMenuControllerTests : public ::testing::Test {
protected:
    ZentoAppMenuControllerTests() : environment_("en") {}
    // The hook is static and may still hold a widget from the test's stack. Clearing it keeps the
    // next test from being handed a destroyed widget.
    ~ZentoAppMenuControllerTests() override { ZentoAppMenuController::setFocusWidgetSource({}); }

    // Builds a controller from the options that differ from the defaults. Designated initialisers
    // have to follow the declaration order of the fields, and the overrides and custom menus are
    // moved out of this call's own copy.
    std::unique_ptr<ZentoAppMenuController> make(ControllerOptions options = {}) {
        std::vector<ZentoMenuElement> file;
        if (options.withFile) {
            file.push_back(ZentoMenuElement::item([] { return std::string("New Site"); }, "n",
                                                  ZentoKeyModifiers::command(), [this] { ++fileActions; }));
        }
        return std::make_unique<ZentoAppMenuController>(
            "Demo", [this] { return language; }, std::function<std::string()>{},
            options.withSettings ? std::function<void()>([this] { ++settingsOpened; }) : std::function<void()>{},
            std::move(file), std::move(options.overrides), std::move(options.customMenus), options.closeKey,
            ZentoKeyModifiers::command());
    }

    // Pretends the widget has the focus, without a shown or active window. The pointer is kept but
    // not owned, so the widget has to live as long as the controller may ask for it.
    void focusOn(QWidget* widget) {
        ZentoAppMenuController::setFocusWidgetSource([widget] { return widget; });
    }

    // Picks the text by the language at the moment of the call, so a title function built on it
    // changes its answer after a switch.
    std::string zentoTextFor(std::string_view en, std::string_view tr) const { return zentoText(en, tr, language); }

    ZentoLanguage language = ZentoLanguage::en;
    int settingsOpened = 0;
    int fileActions = 0;

private:
    LanguageTestEnvironment environment_;
};

TEST_F(ZentoAppMenuControllerTests, BuildsTheMenusInOrder) {
    // Custom menus go between Edit and Window, and File is there only when it has elements.
    auto full = make({.customMenus = {ZentoCustomMenu("Tools", {})}});
    EXPECT_EQ(menuTitles(*full), (std::vector<std::string>{"Demo", "File", "Edit", "Tools", "Window"}));
    EXPECT_EQ(full->windowsMenu(), full->mainMenu().back());
    open(*full->mainMenu()[0]);
    EXPECT_EQ(texts(*full->mainMenu()[0]),
              (std::vector<std::string>{"Settings…", "---", "Send Feedback & Ideas…", "---", "Hide Demo",
                                        "Hide Others", "Show All", "---", "Quit Demo"}));
    open(*full->mainMenu()[2]);
    EXPECT_EQ(texts(*full->mainMenu()[2]),
              (std::vector<std::string>{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));

    // The action's text holds "&&". Qt derives iconText() from it without the mnemonic marks, so
    // the single ampersand in the result shows that it was escaped.
    EXPECT_EQ(actionTitled(*full->mainMenu()[0], "Send Feedback && Ideas…")->iconText(), "Send Feedback & Ideas…")
        << "a literal & is no mnemonic";

    auto bare = make({.withSettings = false, .withFile = false});
    EXPECT_EQ(menuTitles(*bare), (std::vector<std::string>{"Demo", "Edit", "Window"}));
    QMenu& appMenu = *bare->mainMenu()[0];
    open(appMenu);
    EXPECT_EQ(texts(appMenu).front(), "Send Feedback & Ideas…") << "no Settings and no separator before it";
}

TEST_F(ZentoAppMenuControllerTests, KeyEquivalentsBecomeApplicationShortcuts) {
    auto controller = make();
    QMenu& appMenu = *controller->mainMenu()[0];
    // Command becomes Qt's Ctrl, option Alt, control Meta and shift Shift, so control and option
    // on "k" below read Alt+Meta+K.
    EXPECT_EQ(actionTitled(appMenu, "Settings…")->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(actionTitled(appMenu, "Hide Others")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+H")));
    EXPECT_FALSE(actionTitled(appMenu, "Hide Others")->isEnabled()) << "offscreen: no window manager to ask";
    EXPECT_EQ(actionTitled(appMenu, "Quit Demo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(actionTitled(appMenu, "Quit Demo")->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(actionTitled(*controller->mainMenu()[2], "Redo")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_EQ(actionTitled(*controller->windowsMenu(), "Close Window")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+W")));

    auto withoutClose = make({.closeKey = ""});
    // The item itself stays when the key is empty; modifiers without a key make no shortcut
    // either, as the next check shows.
    EXPECT_TRUE(actionTitled(*withoutClose->windowsMenu(), "Close Window")->shortcut().isEmpty());
    EXPECT_TRUE(ZentoAppMenuController::keySequence("", ZentoKeyModifiers::command() | ZentoKeyModifiers::shift())
                    .isEmpty());
    EXPECT_EQ(ZentoAppMenuController::keySequence("k", ZentoKeyModifiers::control() | ZentoKeyModifiers::option()),
              QKeySequence(QStringLiteral("Alt+Meta+K")));
}

TEST_F(ZentoAppMenuControllerTests, EveryTextFollowsTheLanguageAtTheNextOpening) {
    // One title is a fixed string and the other a function: after the switch "Tools" stays and
    // "View" becomes "Görünüm".
    auto controller = make({.customMenus = {ZentoCustomMenu("Tools", {}),
                                            ZentoCustomMenu([this] { return zentoTextFor("View", "Görünüm"); }, {})}});
    language = ZentoLanguage::tr;
    for (QMenu* menu : controller->mainMenu()) {
        open(*menu);
    }
    EXPECT_EQ(menuTitles(*controller),
              (std::vector<std::string>{"Demo", "Dosya", "Düzen", "Tools", "Görünüm", "Pencere"}));
    EXPECT_EQ(texts(*controller->mainMenu()[0]),
              (std::vector<std::string>{"Ayarlar…", "---", "Geri Bildirim & Fikir Gönder…", "---",
                                        "Demo Uygulamasını Gizle", "Diğerlerini Gizle", "Tümünü Göster", "---",
                                        "Demo Uygulamasından Çık"}));
    EXPECT_EQ(texts(*controller->mainMenu()[2]),
              (std::vector<std::string>{"Geri Al", "Yinele", "---", "Kes", "Kopyala", "Yapıştır", "Tümünü Seç"}));
    const auto window = texts(*controller->windowsMenu());
    EXPECT_EQ(std::vector<std::string>(window.begin(), window.begin() + 4),
              (std::vector<std::string>{"Küçült", "Pencereyi Kapat", "---", "Tümünü Öne Getir"}));
}

TEST_F(ZentoAppMenuControllerTests, ALanguageSwitchRelabelsEveryMenuBeforeAnyOpens) {
    // A tray's exported menu is drawn and sized by the desktop before our
    // refresh at opening reaches it: after a switch every text must be new
    // already, the top-level titles and the nested menus' items included.
    int switches = 0;
    // Declared before it is made so that the item's action can hold a reference to it and call the
    // controller that owns the item.
    std::unique_ptr<ZentoAppMenuController> controller;
    auto feedback = [this] { return zentoTextFor("Send Feedback", "Geri Bildirimi Gönder"); };
    controller = make({.customMenus = {ZentoCustomMenu(
                           [this] { return zentoTextFor("Help", "Yardım"); },
                           {ZentoMenuElement::submenu([this] { return zentoTextFor("More", "Daha Fazla"); },
                                                      [this, feedback, &switches, &controller] {
                                                          return std::vector<ZentoMenuElement>{ZentoMenuElement::item(
                                                              feedback, "", ZentoKeyModifiers::none(), [&, this] {
                                                                  ++switches;
                                                                  language = ZentoLanguage::tr;
                                                                  // From inside the item's own action.
                                                                  controller->refreshAllMenus();
                                                              })};
                                                      })})}});
    // Fetched before the switch, so this same menu object has to carry the new titles afterwards.
    QMenu* tray = controller->asMenu();
    QMenu* help = controller->mainMenu()[3];
    QMenu* more = submenuOf(help->actions().front());
    ASSERT_NE(more, nullptr);
    // The action asks for a refresh while it is still running. Rebuilding the nested menu at once
    // could replace the very item whose trigger is on the stack, so the refresh waits for the
    // event loop and the title is still "File" right after.
    more->actions().front()->trigger();
    ASSERT_EQ(switches, 1);
    EXPECT_EQ(menuTitles(*controller)[1], "File") << "not before the event loop turns";
    QCoreApplication::processEvents();

    EXPECT_EQ(menuTitles(*controller), (std::vector<std::string>{"Demo", "Dosya", "Düzen", "Yardım", "Pencere"}));
    std::vector<std::string> trayTitles;
    for (QAction* action : tray->actions()) {
        trayTitles.push_back(shown(action->text()));
    }
    EXPECT_EQ(trayTitles, (std::vector<std::string>{"Demo", "Dosya", "Düzen", "Yardım", "Pencere"}));
    EXPECT_EQ(texts(*controller->mainMenu()[0]).front(), "Ayarlar…");
    EXPECT_EQ(texts(*controller->windowsMenu()).front(), "Küçült");
    EXPECT_EQ(texts(*help), std::vector<std::string>{"Daha Fazla"});
    // Looked up again because the refresh may have put a new menu in the old one's place.
    more = submenuOf(help->actions().front());
    ASSERT_NE(more, nullptr);
    ASSERT_EQ(texts(*more), std::vector<std::string>{"Geri Bildirimi Gönder"});
    EXPECT_GE(more->sizeHint().width(), more->fontMetrics().horizontalAdvance(QStringLiteral("Geri Bildirimi Gönder")))
        << "sized for the new text";
    // Closed menus keep their items armed for the key equivalents.
    EXPECT_TRUE(actionTitled(*controller->mainMenu()[0], "Ayarlar…")->isEnabled());
    EXPECT_EQ(actionTitled(*controller->mainMenu()[0], "Ayarlar…")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+,")));
}

TEST_F(ZentoAppMenuControllerTests, HiddenAndTextEditingRulesOfBoundItems) {
    bool hidden = true;
    int exports = 0;
    auto controller = make({.customMenus = {ZentoCustomMenu(
                                "Tools", {ZentoMenuElement::item([] { return std::string("Secret"); }, "",
                                                                 ZentoKeyModifiers::command(), [] {}, {},
                                                                 [&hidden] { return hidden; }),
                                          ZentoMenuElement::divider([&hidden] { return hidden; }),
                                          ZentoMenuElement::item([] { return std::string("Export"); }, "e",
                                                                 ZentoKeyModifiers::command(), [&] { ++exports; },
                                                                 {}, {}, true)})}});
    QMenu& tools = *menuTitled(*controller, "Tools");
    // Fetched while hidden is still true and used after both openings, so the rules have to act on
    // these same actions and not on new ones. The divider has no text and is found by its place,
    // second of three.
    QAction* secret = actionTitled(tools, "Secret");
    QAction* divider = tools.actions()[1];
    QAction* exportItem = actionTitled(tools, "Export");

    QLineEdit field;
    QPushButton button;
    focusOn(&field);
    // With hidden set and a text field in focus, Secret is turned off by the first rule and Export
    // by its last argument, true, which disables it during text editing.
    open(tools);
    EXPECT_FALSE(secret->isVisible());
    EXPECT_FALSE(secret->isEnabled()) << "a hidden item is also disabled";
    EXPECT_FALSE(divider->isVisible());
    EXPECT_FALSE(exportItem->isEnabled()) << "disabled while a text field has the focus";
    EXPECT_FALSE(controller->validateMenuItem(exportItem));

    hidden = false;
    focusOn(&button);
    open(tools);
    EXPECT_TRUE(secret->isVisible());
    EXPECT_TRUE(secret->isEnabled());
    EXPECT_TRUE(divider->isVisible());
    EXPECT_TRUE(exportItem->isEnabled()) << "enabled again once the focus left the field";
    exportItem->trigger();
    EXPECT_EQ(exports, 1);
}

TEST_F(ZentoAppMenuControllerTests, EditActionsGoToAFocusedTextFieldBeforeTheOverrides) {
    int undos = 0;
    bool canUndo = false;
    ZentoEditMenuOverrides overrides;
    overrides.undo = [&] { ++undos; };
    overrides.canUndo = [&] { return canUndo; };
    auto controller = make({.overrides = overrides});
    QMenu& edit = *controller->mainMenu()[2];
    QAction* undo = actionTitled(edit, "Undo");

    QLineEdit field;
    // insert() leaves an undo step behind, whereas setText() clears the history and would give
    // Undo nothing to take back.
    field.insert(QStringLiteral("typed"));
    focusOn(&field);
    open(edit);
    EXPECT_TRUE(undo->isEnabled()) << "a focused field undoes its own text, whatever canUndo says";
    undo->trigger();
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(undos, 0);

    // Without an override the standard action still reaches the field.
    field.setText(QStringLiteral("all of it"));
    field.deselect();
    actionTitled(edit, "Select All")->trigger();
    EXPECT_EQ(field.selectedText(), "all of it");

    // A button edits no text, so Undo now depends on the override and its canUndo, and Select All,
    // which has no override here, has nothing to act on.
    QPushButton button;
    focusOn(&button);
    open(edit);
    EXPECT_FALSE(undo->isEnabled()) << "canUndo is false";
    EXPECT_FALSE(actionTitled(edit, "Select All")->isEnabled()) << "nothing to select on a button";
    canUndo = true;
    open(edit);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(field.text(), "all of it") << "the field is left alone";
}

TEST_F(ZentoAppMenuControllerTests, DuplicateExistsOnlyWithItsOverride) {
    int duplicates = 0;
    ZentoEditMenuOverrides overrides;
    overrides.duplicate = [&] { ++duplicates; };
    overrides.canUndo = [] { return false; }; // without `undo` it counts for nothing
    auto controller = make({.overrides = overrides});
    QMenu& edit = *controller->mainMenu()[2];
    QLineEdit field;
    // A text field has the focus, which would take Undo away from an override; Duplicate has no
    // counterpart in the field, so the override runs.
    focusOn(&field);
    open(edit);
    EXPECT_EQ(texts(edit),
              (std::vector<std::string>{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Duplicate", "Select All"}));
    actionTitled(edit, "Duplicate")->trigger();
    EXPECT_EQ(duplicates, 1) << "Duplicate has no standard action, even while editing text";
}

TEST_F(ZentoAppMenuControllerTests, AShortcutRunsOnlyWhatValidates) {
    bool enabled = false;
    int runs = 0;
    auto controller = make({.customMenus = {ZentoCustomMenu(
                                "Tools", {ZentoMenuElement::item([] { return std::string("Reload"); }, "k",
                                                                 ZentoKeyModifiers::command(), [&] { ++runs; },
                                                                 [&enabled] { return enabled; })})}});
    QMainWindow window;
    // Puts the menus into a real window's bar, so the key below takes Qt's own shortcut route and
    // not a direct trigger().
    controller->installInto(*window.menuBar());
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // Qt matches shortcuts against the active window, so a key sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(runs, 0) << "isEnabled said no";
    // No menu opens between the two presses. The new value therefore has to be asked for at the
    // key press itself, not remembered from an earlier refresh.
    enabled = true;
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
}

TEST_F(ZentoAppMenuControllerTests, KeyEquivalentsWorkInEveryWindowWithoutAMenuBar) {
    int runs = 0;
    auto controller = make({.customMenus = {ZentoCustomMenu(
                                "Tools", {ZentoMenuElement::item([] { return std::string("Reload"); }, "k",
                                                                 ZentoKeyModifiers::command(), [&] { ++runs; })})}});
    QWidget before;
    before.resize(200, 100);
    // One window exists before this call and one is made after it, yet both answer to the keys:
    // two windows with one press of each key give 2 openings of Settings and 2 runs of Reload.
    controller->installKeyEquivalentsOnEveryWindow();
    QWidget after; // shown only after the menus were made
    after.resize(200, 100);
    for (QWidget* window : {&before, &after}) {
        zentotest::showAndWait(*window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    }
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_EQ(runs, 2);

    // after is the last window activated, so Ctrl+W closes that one.
    QTest::keyClick(&after, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(after.isVisible()) << "Close Window";
}

TEST_F(ZentoAppMenuControllerTests, EditKeysGoToWhateverHasTheFocus) {
    auto controller = make();
    QMenu& edit = *controller->mainMenu()[2];
    QWidget window;
    auto* list = new QListWidget(&window);
    list->addItems({"one", "two", "three", "four", "five"});
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setCurrentRow(1);
    auto* table = new QTableWidget(2, 2, &window);
    table->setItem(0, 0, new QTableWidgetItem("a"));
    table->setItem(0, 1, new QTableWidgetItem("b"));
    table->setItem(1, 0, new QTableWidgetItem("c"));
    table->setItem(1, 1, new QTableWidgetItem("d"));
    auto* label = new QLabel("Link: https://shop.test/reset?token=abc", &window);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* plain = new QLabel("not selectable", &window);
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* child : std::initializer_list<QWidget*>{list, table, label, plain}) {
        layout->addWidget(child);
    }
    controller->installKeyEquivalents(window);
    zentotest::showAndWait(window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // Moves the real keyboard focus and sends the key to the window, not to the widget, so the
    // window's key equivalents decide where it goes. focusOn() has not been used yet in this test.
    const auto press = [&](QWidget* focus, Qt::Key key) {
        focus->setFocus();
        QTest::keyClick(&window, key, Qt::ControlModifier);
    };

    press(list, Qt::Key_A);
    EXPECT_EQ(list->selectedItems().size(), 5);
    press(list, Qt::Key_C);
    EXPECT_EQ(clipboard.text(), "one\ntwo\nthree\nfour\nfive");

    table->setFocus();
    table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 1), true);
    press(table, Qt::Key_C);
    EXPECT_EQ(clipboard.text(), "a\tb\nc\td") << "rows on lines, columns apart by tabs";

    // "Link: " is six characters long, so five from index 6 give "https".
    label->setSelection(6, 5);
    press(label, Qt::Key_C);
    EXPECT_EQ(clipboard.text(), "https") << "the selection";
    // Clears the selection first, so the full text can only come from Select All.
    label->setSelection(0, 0);
    press(label, Qt::Key_A);
    EXPECT_EQ(label->selectedText(), label->text());
    press(label, Qt::Key_C);
    EXPECT_EQ(clipboard.text(), label->text());

    // The menu's own view of it: enabled where the focus can take the item.
    const auto enabled = [&](QWidget* focus, const QString& title) {
        focusOn(focus);
        open(edit);
        return actionTitled(edit, title)->isEnabled();
    };
    EXPECT_TRUE(enabled(list, "Select All"));
    EXPECT_FALSE(enabled(list, "Paste"));
    EXPECT_TRUE(enabled(label, "Copy"));
    EXPECT_FALSE(enabled(label, "Cut"));
    EXPECT_FALSE(enabled(plain, "Copy")) << "a label whose text cannot be selected";
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    EXPECT_FALSE(enabled(list, "Select All")) << "a list that selects one row at a time";
}

TEST_F(ZentoAppMenuControllerTests, TheWindowMenuListsAndHidesTheProgramsWindows) {
    auto controller = make();
    QWidget studio;
    studio.setWindowTitle(QStringLiteral("Studio"));
    QWidget logs;
    logs.setWindowTitle(QStringLiteral("Logs & Requests"));
    QWidget panel(nullptr, Qt::Tool);
    for (QWidget* window : {&studio, &logs, &panel}) {
        window->resize(160, 100);
        zentotest::showAndWait(*window);
    }
    QMenu& windowMenu = *controller->windowsMenu();
    open(windowMenu);
    const auto listed = texts(windowMenu);
    // The first four entries are fixed, so the window list starts at index 4 with its separator.
    EXPECT_EQ(std::vector<std::string>(listed.begin() + 4, listed.end()),
              (std::vector<std::string>{"---", "Studio", "Logs & Requests"}))
        << "one item per visible window, no tool panel";
    open(windowMenu);
    EXPECT_EQ(texts(windowMenu).size(), listed.size()) << "rebuilt, not appended";

    studio.showMinimized();
    actionTitled(windowMenu, "Studio")->trigger();
    EXPECT_FALSE(studio.isMinimized()) << "choosing a window brings it back";

    QMenu& appMenu = *controller->mainMenu()[0];
    // Hiding and showing take in the tool panel as well, though the window list leaves it out.
    actionTitled(appMenu, "Hide Demo")->trigger();
    EXPECT_FALSE(studio.isVisible());
    EXPECT_FALSE(logs.isVisible());
    EXPECT_FALSE(panel.isVisible());
    actionTitled(appMenu, "Show All")->trigger();
    EXPECT_TRUE(studio.isVisible());
    EXPECT_TRUE(logs.isVisible());
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(ZentoAppMenuControllerTests, ADynamicSubmenuThatShrinksLeavesNoBindingBehind) {
    int count = 3;
    auto controller = make({.customMenus = {ZentoCustomMenu(
                                "Tools", {ZentoMenuElement::submenu(
                                             [] { return std::string("Recent"); },
                                             [&count] {
                                                 std::vector<ZentoMenuElement> items;
                                                 for (int index = 0; index < count; ++index) {
                                                     items.push_back(ZentoMenuElement::item(
                                                         [index] { return "Site " + std::to_string(index); }, "",
                                                         ZentoKeyModifiers::command(), [] {}));
                                                 }
                                                 items.push_back(ZentoMenuElement::submenu(
                                                     [] { return std::string("More"); },
                                                     [] { return std::vector<ZentoMenuElement>{}; }));
                                                 return items;
                                             })})}});
    QMenu& tools = *menuTitled(*controller, "Tools");
    QMenu* recent = tools.actions().front()->menu<QMenu*>();
    ASSERT_NE(recent, nullptr);
    const std::size_t withThree = controller->itemBindingCount();
    const std::size_t dynamicMenus = controller->dynamicSubmenuCount();
    const std::size_t titles = controller->titleUpdaterCount();

    // Going from three sites to one drops two item bindings. The submenu More is made anew with
    // the list, so its old entry has to go for the two other counts to stay as they were.
    count = 1;
    open(*recent);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->itemBindingCount(), withThree - 2);
    EXPECT_EQ(controller->dynamicSubmenuCount(), dynamicMenus) << "the nested submenu was replaced, not added";
    EXPECT_EQ(controller->titleUpdaterCount(), titles);
    EXPECT_EQ(texts(*recent), (std::vector<std::string>{"Site 0", "More"}));
}

} // namespace
} // namespace zentokit
