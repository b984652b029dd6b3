/*
 * Builds and edits URL text. Where a URL's structure matters, a libcurl handle takes it apart or
 * puts it together, and a refusal by libcurl becomes an absent result; percent-decoding and file
 * URLs are plain byte loops that cannot report a bad input. No state is kept between calls.
 */
#include "Platform/URLText.hpp"

#include "Platform/Bytes.hpp"
#include "Platform/CurlURL.hpp"

namespace platform {

std::optional<std::string> replacingURLQuery(std::string_view address, std::string_view query) {
    const CurlURL url = makeCurlURL();
    const std::string text(address);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto fragment = curlURLPart(url.get(), CURLUPART_FRAGMENT);
    curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    auto result = curlURLPart(url.get(), CURLUPART_URL);
    if (!result) {
        return std::nullopt;
    }
    *result += "?";
    result->append(query);
    if (fragment) {
        *result += "#" + *fragment;
    }
    return result;
}

std::optional<std::string> makeQueryURL(std::string_view scheme, std::string_view host,
                                        const std::vector<std::pair<std::string, std::string>>& queryItems) {
    const CurlURL url = makeCurlURL();
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, std::string(scheme).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, std::string(host).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    for (const auto& [name, value] : queryItems) {
        // The builder encodes the value; the name is one of ours and plain.
        const std::string item = name + "=" + value;
        // Appending lets libcurl put the "&" between items, so their order in the list is their
        // order in the URL.
        if (curl_url_set(url.get(), CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) !=
            CURLUE_OK) {
            return std::nullopt;
        }
    }
    return curlURLPart(url.get(), CURLUPART_URL, CURLU_NON_SUPPORT_SCHEME);
}

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it is. "%41" gives
        // 4 * 16 + 1 = 65, "A".
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string fileURL(const std::filesystem::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are taken as unsigned so that one above 0x7F indexes the digit table correctly:
    // 0xC3 gives "%C3".
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

} // namespace platform
