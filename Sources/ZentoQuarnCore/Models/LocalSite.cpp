/*
 * Normalizes site records, derives host names, the URL and the log path from them, and converts
 * them to and from JSON. Decoding passes through LocalSite::make, so a stored record gets the same
 * lower-casing and alias cleaning as one built in code. The derived values are computed on each
 * call from the current fields, so later assignments show up, but they are not normalized again.
 */
#include "ZentoQuarnCore/Models/LocalSite.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"

#include <filesystem>
#include <set>

namespace zentoquarn {

namespace {

// The longest host name DNS allows in text form, counted below in decoded characters and not in
// bytes.
constexpr std::size_t kMaximumHostNameLength = 253;

} // namespace

// Takes the record by value, so the caller's copy stays untouched while this one is changed and
// returned.
LocalSite LocalSite::make(LocalSite fields) {
    fields.domain = platform::lowercased(fields.domain);
    fields.tld = platform::lowercased(fields.tld);
    fields.aliases = normalizeAliases(fields.aliases, fields.domain);
    return fields;
}

std::vector<std::string> LocalSite::normalizeAliases(const std::vector<std::string>& aliases,
                                                     std::string_view excluding) {
    // Starting the set with the domain lets the one insert test below drop both repeats and
    // aliases equal to the domain.
    std::set<std::string, std::less<>> used{platform::lowercased(platform::trimmed(excluding))};
    std::vector<std::string> kept;
    for (const auto& alias : aliases) {
        // Blanks go first, because dots can be stripped only once they stand at the ends: "
        // .Shop.Test. " becomes "shop.test".
        std::string candidate = platform::lowercased(platform::trimmedOf(platform::trimmed(alias), "."));
        // The dot test drops single-label names such as "localhost".
        if (candidate.empty() || candidate.find('.') == std::string::npos ||
            platform::decodeUTF8(candidate).size() > kMaximumHostNameLength) {
            continue;
        }
        if (used.insert(candidate).second) {
            kept.push_back(std::move(candidate));
        }
    }
    return kept;
}

std::vector<std::string> LocalSite::allHostnames() const {
    std::vector<std::string> names{domain};
    names.insert(names.end(), aliases.begin(), aliases.end());
    return names;
}

std::string LocalSite::urlString(std::uint16_t httpPort, std::uint16_t httpsPort, bool portBridgeActive) const {
    const std::uint16_t port = httpsEnabled ? httpsPort : httpPort;
    const std::uint16_t schemePort = httpsEnabled ? 443 : 80;
    std::string url = (httpsEnabled ? "https://" : "http://") + domain;
    if (!portBridgeActive && port != schemePort) {
        url.append(":").append(std::to_string(port));
    }
    return url;
}

std::string LocalSite::laravelLogPath() const {
    // The error_code overload reports failure without throwing; the path is then built on rootPath
    // as stored, which may be relative.
    std::error_code error;
    std::filesystem::path root = std::filesystem::absolute(rootPath, error);
    if (error) {
        root = rootPath;
    }
    return (root / "storage" / "logs" / "laravel.log").string();
}

void to_json(nlohmann::json& json, const LocalSite& site) {
    json = nlohmann::json::object();
    json["id"] = site.id.string();
    json["name"] = site.name;
    json["domain"] = site.domain;
    json["tld"] = site.tld;
    json["aliases"] = site.aliases;
    json["rootPath"] = site.rootPath;
    json["documentRoot"] = site.documentRoot;
    json["kind"] = rawValue(site.kind);
    json["framework"] = rawValue(site.framework);
    // Unset optionals are left out instead of being written as null; from_json reads a missing key
    // back as unset.
    if (site.proxyTargetURL) {
        json["proxyTargetURL"] = *site.proxyTargetURL;
    }
    if (site.phpBinaryPath) {
        json["phpBinaryPath"] = *site.phpBinaryPath;
    }
    json["httpsEnabled"] = site.httpsEnabled;
    json["isParked"] = site.isParked;
    if (site.parkedFolderID) {
        json["parkedFolderID"] = site.parkedFolderID->string();
    }
    if (site.detectedDatabase) {
        json["detectedDatabase"] = *site.detectedDatabase;
    }
    json["isEnabled"] = site.isEnabled;
}

void from_json(const nlohmann::json& json, LocalSite& site) {
    const JSONFieldReader fields(json, "LocalSite");
    // The fields are all read before the assignment, so a decoding error leaves the caller's site
    // unchanged. An unknown kind or framework text throws; the defaults apply only when the key is
    // missing or null.
    site = LocalSite::make({
        .id = fields.optionalUUID("id").value_or(platform::UUID()),
        .name = fields.requiredString("name"),
        .domain = fields.requiredString("domain"),
        .tld = fields.string("tld", std::string(ZentoQuarnSettings::defaultTLD)),
        .aliases = fields.strings("aliases", {}),
        .rootPath = fields.requiredString("rootPath"),
        .documentRoot = fields.requiredString("documentRoot"),
        .kind = fields.enumeration("kind", SiteServingKind::staticFiles, siteServingKindFromRawValue),
        .framework = fields.enumeration("framework", DetectedFramework::staticHTML, detectedFrameworkFromRawValue),
        .proxyTargetURL = fields.optionalString("proxyTargetURL"),
        .phpBinaryPath = fields.optionalString("phpBinaryPath"),
        .httpsEnabled = fields.boolean("httpsEnabled", false),
        .isParked = fields.boolean("isParked", false),
        .parkedFolderID = fields.optionalUUID("parkedFolderID"),
        .detectedDatabase = fields.optionalRecord<DetectedEnvDatabase>("detectedDatabase"),
        .isEnabled = fields.boolean("isEnabled", true),
    });
}

} // namespace zentoquarn
