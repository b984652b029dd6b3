#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A URL of any scheme made of a scheme, a host and query items in order, the
// names and values percent-encoded by libcurl's URL builder; absent when
// libcurl cannot form a URL from them.
std::optional<std::string> makeQueryURL(std::string_view scheme, std::string_view host,
                                        const std::vector<std::pair<std::string, std::string>>& queryItems);

// `address` (an absolute URL of any scheme, as libcurl reads it) with its
// query replaced by `query`, which is joined on as written (libcurl would
// rewrite its escapes in lower case), and its fragment kept; absent when
// `address` is not a URL.
std::optional<std::string> replacingURLQuery(std::string_view address, std::string_view query);

// The text with every "%XX" escape decoded ("+" stays "+", as in a URL's
// query items); a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text);

// "file://" and the absolute path, every byte other than unreserved
// characters and "/" percent-encoded ("/tmp/a b" gives "file:///tmp/a%20b").
std::string fileURL(const std::filesystem::path& path);

} // namespace platform
