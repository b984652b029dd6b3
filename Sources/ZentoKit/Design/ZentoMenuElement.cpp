/*
 * Builds menu entries as plain values holding closures, including the ready-made language submenu.
 * That submenu keeps the caller's `current` and `onSelect` closures and runs languageItems
 * whenever its content is asked for, so the check mark and system name are worked out anew each
 * time. Choosing an entry stores the language through ZentoLanguage first and then calls
 * `onSelect` if there is one.
 */
#include "ZentoKit/Design/ZentoMenuElement.hpp"

#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

// U+2713 CHECK MARK and a space: the mark is part of the title text.
constexpr std::string_view kCheckPrefix = "\u2713 ";

// Wraps a finished string in the closure form that titles require; each call returns a copy.
std::function<std::string()> fixedTitle(std::string title) {
    return [title = std::move(title)] { return title; };
}

std::vector<ZentoMenuElement> languageItems(const std::function<ZentoLanguage()>& current,
                                            const std::function<void(ZentoLanguage)>& onSelect) {
    // Taken once per opening; the titles keep them until the next one.
    const ZentoLanguage language = current();
    const ZentoLanguage system = ZentoLanguage::systemResolved();
    const bool following = ZentoLanguage::isFollowingSystem();

    std::vector<ZentoMenuElement> items;
    // The two extra places are for the system entry and the divider.
    items.reserve(ZentoLanguage::caseCount + 2);
    std::string systemTitle = following ? std::string(kCheckPrefix) : std::string();
    systemTitle += zentoText("System Language", "Sistem Dili", language);
    systemTitle += " (" + std::string(system.nativeName()) + ")";
    // The item's action outlives this function, so it holds its own copy of onSelect. The inner
    // closure borrows that copy by reference, for the length of the applyFollowSystem call.
    items.push_back(ZentoMenuElement::item(fixedTitle(std::move(systemTitle)), "", ZentoKeyModifiers::command(),
                                           [onSelect] {
                                               ZentoLanguage::applyFollowSystem([&onSelect] {
                                                   // Resolved at the moment of the choice.
                                                   const ZentoLanguage chosen = ZentoLanguage::systemResolved();
                                                   if (onSelect) {
                                                       onSelect(chosen);
                                                   }
                                               });
                                           }));
    items.push_back(ZentoMenuElement::divider());
    for (ZentoLanguage entry : ZentoLanguage::sortedCases()) {
        // A language is marked only when the system is not followed, so the menu never carries two
        // marks.
        std::string title = !following && entry == language ? std::string(kCheckPrefix) : std::string();
        title += entry.displayName();
        items.push_back(ZentoMenuElement::item(fixedTitle(std::move(title)), "", ZentoKeyModifiers::command(),
                                               [entry, onSelect] {
                                                   ZentoLanguage::setCurrent(entry);
                                                   if (onSelect) {
                                                       onSelect(entry);
                                                   }
                                               }));
    }
    return items;
}

} // namespace

ZentoMenuElement ZentoMenuElement::item(std::function<std::string()> title, std::string keyEquivalent,
                                        ZentoKeyModifiers modifiers, std::function<void()> action,
                                        std::function<bool()> isEnabled, std::function<bool()> isHidden,
                                        bool skipWhenEditingText) {
    // Item is filled by position, so the values must follow the order of its fields: the action is
    // the fourth parameter here but the last field there.
    return ZentoMenuElement(Item{std::move(title), std::move(keyEquivalent), modifiers, std::move(isEnabled),
                                 std::move(isHidden), skipWhenEditingText, std::move(action)});
}

ZentoMenuElement ZentoMenuElement::divider(std::function<bool()> isHidden) {
    return ZentoMenuElement(Divider{std::move(isHidden)});
}

ZentoMenuElement ZentoMenuElement::submenu(std::function<std::string()> title,
                                           std::function<std::vector<ZentoMenuElement>()> items) {
    return ZentoMenuElement(Submenu{std::move(title), std::move(items)});
}

ZentoMenuElement ZentoMenuElement::languageSubmenu(std::function<ZentoLanguage()> current,
                                                   std::function<void(ZentoLanguage)> onSelect) {
    // This copy of `current` must be made before the next statement moves it away. In the other
    // order the title closure would hold a moved-from function.
    auto title = [current] { return zentoText("Language", "Dil", current()); };
    auto items = [current = std::move(current), onSelect = std::move(onSelect)] {
        return languageItems(current, onSelect);
    };
    return submenu(std::move(title), std::move(items));
}

ZentoCustomMenu::ZentoCustomMenu(std::string fixed, std::vector<ZentoMenuElement> menuElements)
    : title(fixedTitle(std::move(fixed))), elements(std::move(menuElements)) {}

} // namespace zentokit
