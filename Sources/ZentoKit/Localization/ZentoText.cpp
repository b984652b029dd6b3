#include "ZentoKit/Localization/ZentoText.hpp"

#include "ZentoKit/Localization/ZentoLocalizationStore.hpp"

namespace zentokit {

std::string zentoText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                      ZentoLanguage language) {
    return ZentoLocalizationStore::shared().resolve(key, en, tr, language);
}

} // namespace zentokit
