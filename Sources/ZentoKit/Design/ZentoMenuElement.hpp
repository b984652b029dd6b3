#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "ZentoKit/Design/ZentoKeyModifiers.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentokit {

// One entry of an application's menu, described as plain values for the app
// menu controller. Every title is a closure: the controller asks it again each
// time the menu showing it opens, so a language switch relabels the menus
// without rebuilding them. All closures run on the main thread only; an empty
// std::function stands for an absent optional closure.
class ZentoMenuElement {
public:
    // A clickable item. An empty key equivalent means none, and then
    // `modifiers` is ignored. A hidden item is also disabled;
    // `skipWhenEditingText` disables it while a text field has the focus.
    struct Item {
        std::function<std::string()> title;
        std::string keyEquivalent;
        ZentoKeyModifiers modifiers = ZentoKeyModifiers::command();
        std::function<bool()> isEnabled;
        std::function<bool()> isHidden;
        bool skipWhenEditingText = false;
        std::function<void()> action;
    };

    // A separator line, shown or hidden by `isHidden` when given.
    struct Divider {
        std::function<bool()> isHidden;
    };

    // An item opening a nested menu whose content `items` produces afresh
    // each time it opens; `title` labels both the item and the nested menu.
    struct Submenu {
        std::function<std::string()> title;
        std::function<std::vector<ZentoMenuElement>()> items;
    };

    static ZentoMenuElement item(std::function<std::string()> title, std::string keyEquivalent,
                                 ZentoKeyModifiers modifiers, std::function<void()> action,
                                 std::function<bool()> isEnabled = {}, std::function<bool()> isHidden = {},
                                 bool skipWhenEditingText = false);
    static ZentoMenuElement divider(std::function<bool()> isHidden = {});
    static ZentoMenuElement submenu(std::function<std::string()> title,
                                    std::function<std::vector<ZentoMenuElement>()> items);

    // The interface-language submenu: "Language" with "System Language (<system
    // language>)", a divider and the 37 languages by English name, the active
    // choice marked "✓ ". A choice is stored before `onSelect` hears of it.
    static ZentoMenuElement languageSubmenu(std::function<ZentoLanguage()> current,
                                            std::function<void(ZentoLanguage)> onSelect);

    explicit ZentoMenuElement(Item item) : value_(std::move(item)) {}
    explicit ZentoMenuElement(Divider divider) : value_(std::move(divider)) {}
    explicit ZentoMenuElement(Submenu submenu) : value_(std::move(submenu)) {}

    const Item* asItem() const { return std::get_if<Item>(&value_); }
    const Divider* asDivider() const { return std::get_if<Divider>(&value_); }
    const Submenu* asSubmenu() const { return std::get_if<Submenu>(&value_); }

private:
    std::variant<Item, Divider, Submenu> value_;
};

// A top-level menu of the application's own, placed between Edit and Window.
// Its title is re-read each time it opens; its elements are built once.
struct ZentoCustomMenu {
    ZentoCustomMenu(std::function<std::string()> currentTitle, std::vector<ZentoMenuElement> menuElements)
        : title(std::move(currentTitle)), elements(std::move(menuElements)) {}
    // A fixed title, the same in every interface language.
    ZentoCustomMenu(std::string fixed, std::vector<ZentoMenuElement> menuElements);

    std::function<std::string()> title;
    std::vector<ZentoMenuElement> elements;
};

// The host's replacements for the Edit menu's standard actions. An overridden
// action runs the closure unless a text field has the focus, which then gets
// the standard action itself. Duplicate exists only when given. `canUndo` and
// `canRedo` count only together with `undo` and `redo`.
struct ZentoEditMenuOverrides {
    std::function<void()> undo;
    std::function<bool()> canUndo;
    std::function<void()> redo;
    std::function<bool()> canRedo;
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> duplicate;
    std::function<void()> selectAll;
};

} // namespace zentokit
