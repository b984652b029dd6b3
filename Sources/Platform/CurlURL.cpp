#include "Platform/CurlURL.hpp"

namespace platform {

std::optional<std::string> curlURLPart(CURLU* url, CURLUPart which, unsigned flags) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

} // namespace platform
