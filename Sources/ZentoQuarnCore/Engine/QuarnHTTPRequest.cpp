#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `value` holds `needle` (lowercase) once lowercased. An ASCII value,
// nearly every one, is searched where it lies; only another one needs the
// lowercased copy, whose Unicode folding may change its length.
bool lowercasedContains(const std::string* value, std::string_view needle) {
    if (value == nullptr) return false;
    if (platform::isASCII(*value)) return platform::containsIgnoringASCIICase(*value, needle);
    return platform::lowercased(*value).find(needle) != std::string::npos;
}

} // namespace

bool QuarnHTTPRequest::foldedNamesEqual(std::string_view a, std::string_view b) {
    // Only a name with a byte above ASCII takes the Unicode folding, which
    // may change its length (the Kelvin sign folds to "k"). ASCII names of
    // one length match letter by letter, checked in the same pass that looks
    // for other bytes.
    if (a.size() != b.size()) return platform::lowercased(a) == platform::lowercased(b);
    unsigned char seen = 0;
    bool folded = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        seen |= static_cast<unsigned char>(a[i]) | static_cast<unsigned char>(b[i]);
        folded &= asciiLower(a[i]) == asciiLower(b[i]);
    }
    if (seen < 0x80) return folded;
    return platform::lowercased(a) == platform::lowercased(b);
}

const std::string* QuarnHTTPRequest::headerNamed(std::string_view name) const {
    for (const auto& [headerName, value] : headers) {
        if (namesEqual(headerName, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<std::string> QuarnHTTPRequest::headerValue(std::string_view name) const {
    const std::string* value = headerNamed(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<QuarnHTTPRequest::AbsoluteTarget> QuarnHTTPRequest::absoluteForm(std::string_view target) {
    if (target.empty() || target.front() == '/') return std::nullopt;
    const std::size_t schemeEnd = target.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    const std::string_view scheme = target.substr(0, schemeEnd);
    const bool schemeIsValid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
    if (!schemeIsValid) return std::nullopt;
    const std::string_view rest = target.substr(schemeEnd + 3);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const std::string_view pathAndQuery = rest.substr(authorityEnd);
    return AbsoluteTarget{authority, pathAndQuery.substr(0, pathAndQuery.find('#'))};
}

std::string_view QuarnHTTPRequest::hostOfAuthority(std::string_view authority) {
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.rfind(':'));
}

std::string QuarnHTTPRequest::originForm(std::string_view pathAndQuery) {
    if (pathAndQuery.starts_with('/')) return std::string(pathAndQuery);
    std::string target = "/";
    target += pathAndQuery;
    return target;
}

std::optional<std::string_view> QuarnHTTPRequest::authority() const {
    if (targetAuthority) return *targetAuthority;
    if (const std::optional<AbsoluteTarget> absolute = absoluteForm(target)) return absolute->authority;
    if (const std::string* field = headerNamed("Host")) return *field;
    return std::nullopt;
}

std::string QuarnHTTPRequest::hostWithoutPort() const {
    const std::optional<std::string_view> named = authority();
    const std::string host = named ? platform::trimmed(*named) : std::string();
    return platform::lowercased(hostOfAuthority(host));
}

std::string_view QuarnHTTPRequest::pathOnly() const {
    return std::string_view(target).substr(0, target.find('?'));
}

bool QuarnHTTPRequest::isWebSocketUpgrade() const {
    return lowercasedContains(headerNamed("Upgrade"), "websocket") &&
           lowercasedContains(headerNamed("Connection"), "upgrade");
}

bool QuarnHTTPRequest::wantsKeepAlive() const {
    const std::string* connection = headerNamed("Connection");
    // Eight ASCII bytes are eight characters whose uppercase is ASCII's: the
    // usual version is compared where it lies, without an uppercased copy.
    const std::string_view start = std::string_view(version).substr(0, 8);
    const bool oneZero = platform::isASCII(start) ? platform::equalsIgnoringASCIICase(start, "HTTP/1.0")
                                                  : platform::uppercased(version).starts_with("HTTP/1.0");
    if (oneZero) {
        return lowercasedContains(connection, "keep-alive");
    }
    return !lowercasedContains(connection, "close");
}

} // namespace zentoquarn
