#include "Platform/URLComponents.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

struct ComponentsURLFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

} // namespace

std::optional<URLComponents> parseURLComponents(std::string_view text) {
    std::unique_ptr<CURLU, ComponentsURLFree> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string input(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    URLComponents components;
    components.scheme = lowercased(part(handle.get(), CURLUPART_SCHEME).value_or(""));
    std::string host = part(handle.get(), CURLUPART_HOST).value_or("");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    components.host = std::move(host);
    if (auto port = part(handle.get(), CURLUPART_PORT)) {
        components.port = parseInteger<unsigned long>(*port);
        if (!components.port) {
            return std::nullopt;
        }
    }
    return components;
}

} // namespace platform
