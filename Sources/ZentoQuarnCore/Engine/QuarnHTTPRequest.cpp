#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool lowercasedContains(const std::optional<std::string>& value, std::string_view needle) {
    return value && platform::lowercased(*value).find(needle) != std::string::npos;
}

} // namespace

bool QuarnHTTPRequest::namesEqual(std::string_view a, std::string_view b) {
    if (platform::isASCII(a) && platform::isASCII(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
    }
    return platform::lowercased(a) == platform::lowercased(b);
}

std::optional<std::string> QuarnHTTPRequest::headerValue(std::string_view name) const {
    for (const auto& [headerName, value] : headers) {
        if (namesEqual(headerName, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string QuarnHTTPRequest::hostWithoutPort() const {
    const std::string host = platform::trimmed(headerValue("Host").value_or(""));
    std::string_view bare = host;
    if (bare.starts_with('[')) {
        if (const auto close = bare.find(']'); close != std::string_view::npos) {
            bare = bare.substr(1, close - 1);
        }
    } else if (const auto colon = bare.rfind(':'); colon != std::string_view::npos) {
        bare = bare.substr(0, colon);
    }
    return platform::lowercased(bare);
}

std::string QuarnHTTPRequest::pathOnly() const { return target.substr(0, target.find('?')); }

bool QuarnHTTPRequest::isWebSocketUpgrade() const {
    return lowercasedContains(headerValue("Upgrade"), "websocket") &&
           lowercasedContains(headerValue("Connection"), "upgrade");
}

bool QuarnHTTPRequest::wantsKeepAlive() const {
    const std::optional<std::string> connection = headerValue("Connection");
    if (platform::uppercased(version).starts_with("HTTP/1.0")) {
        return lowercasedContains(connection, "keep-alive");
    }
    return !lowercasedContains(connection, "close");
}

} // namespace zentoquarn
