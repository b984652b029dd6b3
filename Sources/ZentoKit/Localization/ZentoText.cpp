#include "ZentoKit/Localization/ZentoText.hpp"

#include "Platform/OperatingSystem.hpp"
#include "ZentoKit/Localization/ZentoLocalizationStore.hpp"

namespace zentokit {

std::string zentoText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                      ZentoLanguage language) {
    return ZentoLocalizationStore::shared().resolve(key, en, tr, language);
}

const ZentoTextPair& zentoSystemWording(const ZentoTextPair& macOS, const ZentoTextPair& onLinux) {
    static const bool linuxKernel = platform::isRunningOnLinux();
    return linuxKernel ? onLinux : macOS;
}

} // namespace zentokit
