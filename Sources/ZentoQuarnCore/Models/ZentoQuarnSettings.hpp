#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoQuarnCore/Models/WildcardTLDAdvisory.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentoquarn {

// The product's settings, shared with the desktop application through
// `settings.json`; the member defaults are the values a missing key takes,
// except the language, which then is the current interface language.
//
// Build settings with `make`, which cleans the TLD fields; fields assigned
// later are not cleaned again, which is why `allConfiguredTLDs` sanitizes.
struct ZentoQuarnSettings {
    // The wildcard TLD of a new installation, and the one that stands in for
    // a TLD that is not valid.
    static constexpr std::string_view defaultTLD = "test";

    zentokit::ZentoLanguage language{};
    std::string primaryTLD{defaultTLD};
    std::vector<std::string> extraTLDs{"localtest", "zento"};
    std::uint16_t dnsPort = 53535;
    std::uint16_t httpPort = 8080;
    std::uint16_t httpsPort = 8443;
    std::uint16_t smtpPort = 2525;
    std::uint16_t dumpPort = 23517;
    std::optional<std::string> defaultPHPPath{};
    bool autoStartServers = true;
    bool enableHTTPSServer = true;
    bool defaultHTTPSEnabled = false;
    bool autoRedirectHTTPToHTTPS = true;
    bool includeHSTSHeader = false;
    bool startInMenuBarOnly = false;
    bool hideDockIcon = false;

    static ZentoQuarnSettings make(ZentoQuarnSettings fields);
    // The settings used when `settings.json` is missing, in the current
    // interface language.
    static ZentoQuarnSettings defaults();

    // The TLDs the DNS responder, the HTTP server and the resolver files
    // serve: primary first, each valid, no repeats, never empty.
    std::vector<std::string> allConfiguredTLDs() const;

    // A single DNS label of 1 to 24 characters from a-z, 0-9 and "-", not
    // beginning or ending with "-", after stripping blanks, "*." and outer
    // dots and lower-casing; absent for anything else.
    static std::optional<std::string> sanitizeTLD(std::string_view raw);
    // `sanitizeTLD`, with `defaultTLD` for what is not valid.
    static std::string sanitizeTLDOrDefault(std::string_view raw);
    // The valid extras, in order, without repeats and without the primary TLD.
    static std::vector<std::string> normalizeExtraTLDs(const std::vector<std::string>& extras,
                                                       std::string_view primary);
    // The TLDs on which browsers enforce HTTPS (HSTS preloaded).
    static const std::array<std::string_view, 8> hstsEnforcedTLDs;
    static bool isHSTSEnforcedTLD(std::string_view tld);
    static std::optional<WildcardTLDAdvisory> advisory(std::string_view tld);

    bool operator==(const ZentoQuarnSettings&) const = default;
};

void to_json(nlohmann::json& json, const ZentoQuarnSettings& settings);
// Every key may be missing; a value of the wrong type or a port outside
// 0...65535 fails the whole document.
void from_json(const nlohmann::json& json, ZentoQuarnSettings& settings);

} // namespace zentoquarn
