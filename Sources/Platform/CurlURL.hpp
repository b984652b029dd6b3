#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace platform {

struct CurlURLFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// libcurl's URL handle with its owner: every URL Platform parses or builds
// goes through one of these.
using CurlURL = std::unique_ptr<CURLU, CurlURLFree>;

// A new, empty handle; null only when memory ran out.
inline CurlURL makeCurlURL() { return CurlURL(curl_url()); }

// One part of `url` as text (`flags` as `curl_url_get` takes them); absent
// when the URL has no such part.
std::optional<std::string> curlURLPart(CURLU* url, CURLUPart which, unsigned flags = 0);

} // namespace platform
