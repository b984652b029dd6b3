/*
 * Builds the version record from two bundle entries, putting both through one helper that falls
 * back to the caller's text when an entry yields nothing usable.
 */
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

namespace zentokit {

namespace {

std::string stringValue(const platform::Bundle& bundle, const std::string& key, const std::string& fallback) {
    auto value = bundle.infoValue(key);
    if (!value || !value->is_string()) {
        return fallback;
    }
    // Trimming comes before the emptiness test, so an entry made of blanks takes the fallback,
    // which is itself returned untrimmed.
    std::string text = platform::trimmed(value->get<std::string>());
    return text.empty() ? fallback : text;
}

} // namespace

ZentoAppVersion ZentoAppVersion::current(const platform::Bundle& bundle, const std::string& fallbackVersion,
                                         const std::string& fallbackBuild) {
    return ZentoAppVersion{stringValue(bundle, "CFBundleShortVersionString", fallbackVersion),
                           stringValue(bundle, "CFBundleVersion", fallbackBuild)};
}

} // namespace zentokit
