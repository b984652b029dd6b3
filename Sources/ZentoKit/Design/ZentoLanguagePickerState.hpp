#pragma once

#include <functional>
#include <string>

#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentokit {

// What a language control remembers between choices, whether the stored
// preference follows the system, and the choices both language controls make.
// Read from the preference when the control is made and each time it comes on
// screen.
class ZentoLanguagePickerState {
public:
    ZentoLanguagePickerState();

    bool isFollowingSystem() const { return isFollowingSystem_; }

    // Reads the stored preference again; true when the value changed.
    bool syncFromDefaults();

    // Stores "system", then passes the system language (resolved now) to
    // `onSelect` without letting a setCurrent there replace the stored value.
    void chooseSystem(const std::function<void(ZentoLanguage)>& onSelect);
    // Stores the language, then passes it to `onSelect`.
    void chooseLanguage(ZentoLanguage language, const std::function<void(ZentoLanguage)>& onSelect);

    // "System Language (Deutsch)" in `language`, the system resolved now.
    static std::string systemEntryText(ZentoLanguage language);
    // The language's place in ZentoLanguage::sortedCases().
    static int sortedIndex(ZentoLanguage language);

private:
    bool isFollowingSystem_;
};

} // namespace zentokit
