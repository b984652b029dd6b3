/*
 * Stores a language choice through ZentoLanguage and then reports it to the caller's callback. A
 * cached flag, read at construction and again by syncFromDefaults, tells the controls whether the
 * system is followed.
 */
#include "ZentoKit/Design/ZentoLanguagePickerState.hpp"

#include <algorithm>

#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

ZentoLanguagePickerState::ZentoLanguagePickerState() : isFollowingSystem_(ZentoLanguage::isFollowingSystem()) {}

bool ZentoLanguagePickerState::syncFromDefaults() {
    const bool following = ZentoLanguage::isFollowingSystem();
    if (following == isFollowingSystem_) {
        return false;
    }
    isFollowingSystem_ = following;
    return true;
}

void ZentoLanguagePickerState::chooseSystem(const std::function<void(ZentoLanguage)>& onSelect) {
    // The flag is set before the callback runs, so a control refreshed from inside onSelect
    // already shows the system entry as chosen. The closure below borrows onSelect by reference
    // and is valid only during this call.
    isFollowingSystem_ = true;
    ZentoLanguage::applyFollowSystem([&onSelect] {
        const ZentoLanguage system = ZentoLanguage::systemResolved();
        if (onSelect) {
            onSelect(system);
        }
    });
}

void ZentoLanguagePickerState::chooseLanguage(ZentoLanguage language,
                                              const std::function<void(ZentoLanguage)>& onSelect) {
    ZentoLanguage::setCurrent(language);
    isFollowingSystem_ = false;
    if (onSelect) {
        onSelect(language);
    }
}

std::string ZentoLanguagePickerState::systemEntryText(ZentoLanguage language) {
    return zentoText("System Language", "Sistem Dili", language) + " (" +
           std::string(ZentoLanguage::systemResolved().nativeName()) + ")";
}

int ZentoLanguagePickerState::sortedIndex(ZentoLanguage language) {
    const auto& sorted = ZentoLanguage::sortedCases();
    // A language that is not in the list gives the list's size, one past the last index.
    return static_cast<int>(std::find(sorted.begin(), sorted.end(), language) - sorted.begin());
}

} // namespace zentokit
