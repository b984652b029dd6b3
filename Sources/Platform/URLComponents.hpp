#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The parts of an absolute URL that a connection needs, read by libcurl's URL
// parser (any scheme accepted).
struct URLComponents {
    std::string scheme; // lower case
    std::string host;   // empty when the URL names none; IPv6 without brackets
    std::optional<unsigned long> port;
};

// Nothing when the text is not an absolute URL.
std::optional<URLComponents> parseURLComponents(std::string_view text);

} // namespace platform
