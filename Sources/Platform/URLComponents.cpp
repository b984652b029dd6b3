/*
 * Splits an absolute URL into scheme, host and port by loading it into a libcurl handle and
 * copying the pieces out. A handle that cannot be made, text libcurl rejects and a port that does
 * not parse as a number all give nothing.
 */
#include "Platform/URLComponents.hpp"

#include "Platform/CurlURL.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

namespace platform {

std::optional<URLComponents> parseURLComponents(std::string_view text) {
    const CurlURL handle = makeCurlURL();
    if (!handle) return std::nullopt;
    const std::string input(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    URLComponents components;
    components.scheme = lowercased(curlURLPart(handle.get(), CURLUPART_SCHEME).value_or(""));
    std::string host = curlURLPart(handle.get(), CURLUPART_HOST).value_or("");
    // "[::1]" becomes "::1"; the size test comes first because front() and back() need a non-empty
    // string.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    components.host = std::move(host);
    if (auto port = curlURLPart(handle.get(), CURLUPART_PORT)) {
        components.port = parseInteger<unsigned long>(*port);
        if (!components.port) {
            return std::nullopt;
        }
    }
    return components;
}

} // namespace platform
