#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/Unicode.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentoquarn {

// Header lines in arrival order, duplicates kept, names in their received case.
using QuarnHTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// One parsed HTTP/1.1 request and the views the servers route by.
struct QuarnHTTPRequest {
    std::string method;                // upper-cased by the parser
    std::string target;                // as received: path and query, undecoded
    std::string version = "HTTP/1.1";  // as received; HTTP/1.1 when the request line has none
    QuarnHTTPHeaders headers;
    platform::Bytes body;              // de-chunked; empty when there is none

    // The value of the first header with this name, compared ignoring case.
    std::optional<std::string> headerValue(std::string_view name) const;
    // The same value where it lies in `headers`, without a copy; null when missing.
    const std::string* headerNamed(std::string_view name) const;
    // The Host header without its port, lower-cased; "" when missing or blank.
    std::string hostWithoutPort() const;
    // The target up to its first "?".
    std::string pathOnly() const;
    bool isWebSocketUpgrade() const;
    // HTTP/1.0 keeps the connection only when asked to; later versions unless told to close.
    bool wantsKeepAlive() const;

    // Header lists take no part in the comparison.
    bool operator==(const QuarnHTTPRequest& other) const {
        return method == other.method && target == other.target && version == other.version && body == other.body;
    }

    // Header names compare without regard to case (Unicode case folding,
    // with a fast path for the ASCII names every real peer sends). ASCII
    // names of different lengths, most of the names compared, never match:
    // that is settled here, where a name spelt out in the call is known.
    static bool namesEqual(std::string_view a, std::string_view b) {
        if (a.size() != b.size() && platform::isASCII(a) && platform::isASCII(b)) return false;
        return foldedNamesEqual(a, b);
    }

private:
    static bool foldedNamesEqual(std::string_view a, std::string_view b);
};

} // namespace zentoquarn
