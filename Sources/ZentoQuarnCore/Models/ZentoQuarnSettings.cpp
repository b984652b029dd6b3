/*
 * Cleans, compares and stores the settings, with one TLD form behind all of it. sanitizeTLD turns
 * raw text into a lower-case label or nothing, and the building, listing and advisory functions
 * pass their input through it before they compare, so "*.Test" and "test" count as the same name.
 * Reading JSON collects the fields with a default for each missing key and ends in make, so loaded
 * settings get the same cleaning as built ones. Writing JSON stores the fields as they stand.
 */
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

constexpr std::size_t kMaximumTLDLength = 24;
// macOS hands this TLD to multicast DNS; Linux resolvers do the same.
constexpr std::string_view kMulticastDNSTLD = "local";

// Removes matches from left to right and goes on at the point of removal, so a match that forms
// across the join with earlier text stays. The needle must not be empty, or the loop would not
// end.
std::string withoutOccurrences(std::string text, std::string_view needle) {
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
        text.erase(at, needle.size());
    }
    return text;
}

bool isTLDCharacter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-'; }

} // namespace

// The entries are in lower case because they are compared with the output of sanitizeTLD.
const std::array<std::string_view, 8> ZentoQuarnSettings::hstsEnforcedTLDs{"dev", "app", "page", "foo",
                                                                           "new", "day", "how", "soy"};

ZentoQuarnSettings ZentoQuarnSettings::make(ZentoQuarnSettings fields) {
    // The primary is cleaned first because the extras are checked against it: primary "*.Test"
    // with extras "test", "Zento" and "zento" gives "test" and the single extra "zento".
    fields.primaryTLD = sanitizeTLDOrDefault(fields.primaryTLD);
    fields.extraTLDs = normalizeExtraTLDs(fields.extraTLDs, fields.primaryTLD);
    return fields;
}

ZentoQuarnSettings ZentoQuarnSettings::defaults() {
    // This goes past make, since the member defaults already have the cleaned form.
    return ZentoQuarnSettings{.language = zentokit::ZentoLanguage::current()};
}

std::optional<std::string> ZentoQuarnSettings::sanitizeTLD(std::string_view raw) {
    std::string text = withoutOccurrences(platform::trimmed(raw), "*.");
    text = platform::lowercased(platform::trimmedOf(text, ".* "));
    const std::u32string scalars = platform::decodeUTF8(text);
    // The empty test comes first because front and back need a character. A dot left inside fails
    // the character test, so "*.Dev." becomes "dev" while "my.dev" is refused.
    if (scalars.empty() || scalars.size() > kMaximumTLDLength || scalars.front() == U'-' ||
        scalars.back() == U'-' || !std::all_of(scalars.begin(), scalars.end(), isTLDCharacter)) {
        return std::nullopt;
    }
    return text;
}

std::string ZentoQuarnSettings::sanitizeTLDOrDefault(std::string_view raw) {
    return sanitizeTLD(raw).value_or(std::string(defaultTLD));
}

std::vector<std::string> ZentoQuarnSettings::normalizeExtraTLDs(const std::vector<std::string>& extras,
                                                                std::string_view primary) {
    // Starting the list with the primary makes an extra equal to it drop out as a repeat.
    std::vector<std::string> used{sanitizeTLDOrDefault(primary)};
    std::vector<std::string> kept;
    for (const auto& extra : extras) {
        auto tld = sanitizeTLD(extra);
        if (tld && std::find(used.begin(), used.end(), *tld) == used.end()) {
            used.push_back(*tld);
            kept.push_back(std::move(*tld));
        }
    }
    return kept;
}

// Does not put the default in place of a bad primary while an extra is valid: primary "my.dev"
// with extra "zento" gives just "zento". The default comes in only when nothing valid is left.
std::vector<std::string> ZentoQuarnSettings::allConfiguredTLDs() const {
    std::vector<std::string> all;
    auto add = [&all](std::string_view raw) {
        if (auto tld = sanitizeTLD(raw); tld && std::find(all.begin(), all.end(), *tld) == all.end()) {
            all.push_back(std::move(*tld));
        }
    };
    add(primaryTLD);
    std::for_each(extraTLDs.begin(), extraTLDs.end(), add);
    if (all.empty()) {
        all.emplace_back(defaultTLD);
    }
    return all;
}

bool ZentoQuarnSettings::isHSTSEnforcedTLD(std::string_view tld) {
    const auto sanitized = sanitizeTLD(tld);
    return sanitized &&
           std::find(hstsEnforcedTLDs.begin(), hstsEnforcedTLDs.end(), *sanitized) != hstsEnforcedTLDs.end();
}

std::optional<WildcardTLDAdvisory> ZentoQuarnSettings::advisory(std::string_view tld) {
    auto sanitized = sanitizeTLD(tld);
    if (!sanitized) {
        return std::nullopt;
    }
    if (isHSTSEnforcedTLD(*sanitized)) {
        return WildcardTLDAdvisory{WildcardTLDAdvisory::Kind::hstsRequired, std::move(*sanitized)};
    }
    if (*sanitized == kMulticastDNSTLD) {
        return WildcardTLDAdvisory{WildcardTLDAdvisory::Kind::mdnsBonjourConflict, std::move(*sanitized)};
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const ZentoQuarnSettings& settings) {
    json = nlohmann::json::object();
    json["language"] = settings.language;
    json["primaryTLD"] = settings.primaryTLD;
    json["extraTLDs"] = settings.extraTLDs;
    json["dnsPort"] = settings.dnsPort;
    json["httpPort"] = settings.httpPort;
    json["httpsPort"] = settings.httpsPort;
    json["smtpPort"] = settings.smtpPort;
    json["dumpPort"] = settings.dumpPort;
    // An absent path leaves the key out instead of writing null.
    if (settings.defaultPHPPath) {
        json["defaultPHPPath"] = *settings.defaultPHPPath;
    }
    json["autoStartServers"] = settings.autoStartServers;
    json["enableHTTPSServer"] = settings.enableHTTPSServer;
    json["defaultHTTPSEnabled"] = settings.defaultHTTPSEnabled;
    json["autoRedirectHTTPToHTTPS"] = settings.autoRedirectHTTPToHTTPS;
    json["includeHSTSHeader"] = settings.includeHSTSHeader;
    json["startInMenuBarOnly"] = settings.startInMenuBarOnly;
    json["hideDockIcon"] = settings.hideDockIcon;
}

void from_json(const nlohmann::json& json, ZentoQuarnSettings& settings) {
    const JSONFieldReader fields(json, "ZentoQuarnSettings");
    const ZentoQuarnSettings fallback;
    const nlohmann::json* language = fields.find("language");
    // All fields are read before the assignment, so a throw during reading leaves the caller's
    // object as it was.
    settings = ZentoQuarnSettings::make({
        .language = language ? language->get<zentokit::ZentoLanguage>() : zentokit::ZentoLanguage::current(),
        .primaryTLD = fields.string("primaryTLD", fallback.primaryTLD),
        .extraTLDs = fields.strings("extraTLDs", fallback.extraTLDs),
        .dnsPort = fields.port("dnsPort", fallback.dnsPort),
        .httpPort = fields.port("httpPort", fallback.httpPort),
        .httpsPort = fields.port("httpsPort", fallback.httpsPort),
        .smtpPort = fields.port("smtpPort", fallback.smtpPort),
        .dumpPort = fields.port("dumpPort", fallback.dumpPort),
        .defaultPHPPath = fields.optionalString("defaultPHPPath"),
        .autoStartServers = fields.boolean("autoStartServers", fallback.autoStartServers),
        .enableHTTPSServer = fields.boolean("enableHTTPSServer", fallback.enableHTTPSServer),
        .defaultHTTPSEnabled = fields.boolean("defaultHTTPSEnabled", fallback.defaultHTTPSEnabled),
        .autoRedirectHTTPToHTTPS = fields.boolean("autoRedirectHTTPToHTTPS", fallback.autoRedirectHTTPToHTTPS),
        .includeHSTSHeader = fields.boolean("includeHSTSHeader", fallback.includeHSTSHeader),
        .startInMenuBarOnly = fields.boolean("startInMenuBarOnly", fallback.startInMenuBarOnly),
        .hideDockIcon = fields.boolean("hideDockIcon", fallback.hideDockIcon),
    });
}

} // namespace zentoquarn
