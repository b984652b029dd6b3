#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentokit {

// The text to show for a pair written at its call site: a custom override
// first, the English text for English, the Turkish text (unless empty) for
// Turkish, the language pack for the other languages, and the English text
// when nothing else has one. Never fails; uses ZentoLocalizationStore::shared().
std::string zentoText(std::string_view en, std::string_view tr, std::optional<std::string_view> key = std::nullopt,
                      ZentoLanguage language = ZentoLanguage::current());

inline std::string zentoText(std::string_view en, std::string_view tr, ZentoLanguage language) {
    return zentoText(en, tr, std::nullopt, language);
}

// An English and a Turkish text written together.
struct ZentoTextPair {
    std::string en;
    std::string tr;
};

// The running system's wording of a text that names a platform (its key
// store, the computer, its disks): `onLinux` when the kernel is Linux, the
// macOS wording elsewhere. Resolve the result like any pair.
const ZentoTextPair& zentoSystemWording(const ZentoTextPair& macOS, const ZentoTextPair& onLinux);

inline std::string zentoText(const ZentoTextPair& pair, ZentoLanguage language) {
    return zentoText(pair.en, pair.tr, std::nullopt, language);
}

} // namespace zentokit
