/*
 * Reads a link into one command without carrying it out. splitURL checks the text and cuts it into
 * host, path and query, parameters turns the query into a map, and parse picks the command from
 * the action word, using firstOf to fetch the parameter it needs. A link that fails at one of
 * these steps comes back as an absent value.
 */
#include "ZentoQuarnCore/Models/QuarnURLCommand.hpp"

#include "Platform/Paths.hpp"
#include "Platform/URLText.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace zentoquarn {

namespace {

constexpr std::string_view kScheme = "zentoquarn";

struct URLParts {
    std::string host;
    std::string path;
    std::optional<std::string> query;
};

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a URL may not hold as they are; such a link is malformed.
bool isForbiddenInURL(char c) {
    auto byte = static_cast<unsigned char>(c);
    // The lower bound takes in control characters and the space, the upper one DEL and every byte
    // beyond ASCII, so such text must arrive percent-encoded.
    return byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
}

bool isValidScheme(std::string_view scheme) {
    return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme.front())) != 0 &&
           std::all_of(scheme.begin(), scheme.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
           });
}

// The generic components of a URL (scheme ":" ["//" authority] path ["?"
// query] ["#" fragment]); absent when the text is not a well-formed URL.
// libcurl's parser is not used: it refuses "scheme:path" links without "//".
std::optional<URLParts> splitURL(std::string_view url, std::string& scheme) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        // Escapes are checked over the whole text before it is cut, so later decoding meets no
        // broken one: "%zz" or a final "%4" is refused. The length test comes first to keep both
        // look-ahead reads in range.
        if (isForbiddenInURL(url[i]) ||
            (url[i] == '%' && (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])))) {
            return std::nullopt;
        }
    }
    auto colon = url.find(':');
    if (colon == std::string_view::npos || !isValidScheme(url.substr(0, colon))) {
        return std::nullopt;
    }
    // Lowercased so that "ZentoQuarn:open" passes the comparison in parse.
    scheme = platform::asciiLowercased(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    // The fragment goes before the query is sought, because a "?" after "#" belongs to the
    // fragment.
    rest = rest.substr(0, rest.find('#'));

    URLParts parts;
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        // A colon starts a port only when no "]" follows it, so "[::1]" stays whole and "[::1]:80"
        // loses just ":80".
        if (auto portColon = authority.rfind(':');
            portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
            authority = authority.substr(0, portColon);
        }
        // Decoded only after the cuts, so an escaped delimiter such as "%2F" counts as text.
        parts.host = platform::percentDecoded(authority);
    }
    parts.path = platform::percentDecoded(rest);
    return parts;
}

// Query items with a value that is not blank, names lowercased, values
// trimmed; a later item replaces an earlier one of the same name.
std::map<std::string, std::string> parameters(const std::optional<std::string>& query) {
    std::map<std::string, std::string> items;
    std::string_view rest = query ? std::string_view(*query) : std::string_view();
    while (query) {
        auto ampersand = rest.find('&');
        std::string_view item = rest.substr(0, ampersand);
        // Split at the first "=" and decoded afterwards: "path=/a=b" keeps "/a=b", and a "%26"
        // inside a value starts no new item. An item without "=" is skipped.
        if (auto equals = item.find('='); equals != std::string_view::npos) {
            std::string value = platform::trimmed(platform::percentDecoded(item.substr(equals + 1)));
            if (!value.empty()) {
                items[platform::lowercased(platform::percentDecoded(item.substr(0, equals)))] = std::move(value);
            }
        }
        if (ampersand == std::string_view::npos) {
            break;
        }
        rest = rest.substr(ampersand + 1);
    }
    return items;
}

std::optional<std::string> firstOf(const std::map<std::string, std::string>& items,
                                   std::initializer_list<std::string_view> names) {
    // The order of the names decides, not the order in the link: for "domain" then "site", the
    // query "site=a.test&domain=b.test" gives "b.test".
    for (std::string_view name : names) {
        if (auto found = items.find(std::string(name)); found != items.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

std::string expandingTilde(const std::string& path) {
    // A form such as "~ann/site" stays as written, since it means another user's home and not this
    // one.
    if (path == "~" || path.starts_with("~/")) {
        return platform::Paths::home().string() + path.substr(1);
    }
    return path;
}

} // namespace

std::optional<QuarnURLCommand> QuarnURLCommand::parse(std::string_view url) {
    std::string scheme;
    std::optional<URLParts> parts = splitURL(url, scheme);
    if (!parts || scheme != kScheme) {
        return std::nullopt;
    }
    // The "//" form carries the action in the host, the short form in the path:
    // "zentoquarn:open?site=a.test" has an empty host and the path "open". With a host present,
    // the path is ignored.
    std::string action = !parts->host.empty() ? parts->host : std::string(platform::trimmedOf(parts->path, "/"));
    action = platform::lowercased(action);
    const std::map<std::string, std::string> items = parameters(parts->query);

    if (action.empty() || action == "studio") {
        return openStudio();
    }
    if (action == "open") {
        auto domain = firstOf(items, {"domain", "site"});
        // Opening without a domain falls back to the studio, while the park, TLS and TLD actions
        // yield no command when their parameter is missing.
        return domain ? openSite(platform::lowercased(*domain)) : openStudio();
    }
    if (action == "park") {
        auto path = firstOf(items, {"path"});
        return path ? std::optional(parkFolder(expandingTilde(*path))) : std::nullopt;
    }
    if (action == "start") {
        return startAll();
    }
    if (action == "stop") {
        return stopAll();
    }
    if (action == "tls" || action == "secure") {
        auto domain = firstOf(items, {"domain", "site"});
        return domain ? std::optional(toggleTLS(platform::lowercased(*domain))) : std::nullopt;
    }
    if (action == "tld" || action == "wildcard") {
        auto raw = firstOf(items, {"set", "tld"});
        // A TLD that sanitizeTLD rejects ends like a missing one, so the command carries only an
        // accepted value.
        auto tld = raw ? ZentoQuarnSettings::sanitizeTLD(*raw) : std::nullopt;
        return tld ? std::optional(setPrimaryTLD(*tld)) : std::nullopt;
    }
    if (action == "secure-all" || action == "https-all") {
        return secureAll();
    }
    return std::nullopt;
}

} // namespace zentoquarn
