#pragma once

#include <optional>
#include <string>

namespace zentoquarn {

// One virtual host read from an nginx, Apache or Caddy file.
struct ParsedVirtualHostRecord {
    // Lower case, non-empty, holding at least one ".".
    std::string serverName;
    // As written in the file (quotes and trailing semicolons removed); may be
    // relative or hold variables.
    std::optional<std::string> documentRoot;
    std::optional<std::string> proxyPassURL;
    bool httpsEnabled = false;
    // major.minor, for example 8.3.
    std::optional<std::string> phpVersionHint;

    bool operator==(const ParsedVirtualHostRecord&) const = default;
};

} // namespace zentoquarn
