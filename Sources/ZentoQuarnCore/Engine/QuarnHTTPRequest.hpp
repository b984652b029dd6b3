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
    std::string target;                // path and query as received, undecoded (see targetAuthority)
    std::string version = "HTTP/1.1";  // as received; HTTP/1.1 when the request line has none
    QuarnHTTPHeaders headers;
    platform::Bytes body;              // de-chunked; empty when there is none
    // A target received in absolute form ("http://shop.test/a.css?v=1") is
    // kept as its path and query ("/a.css?v=1"), which is what every reader
    // of the target serves, redirects to or logs; its authority is kept here.
    std::optional<std::string> targetAuthority;

    // The value of the first header with this name, compared ignoring case.
    std::optional<std::string> headerValue(std::string_view name) const;
    // The same value where it lies in `headers`, without a copy; null when missing.
    const std::string* headerNamed(std::string_view name) const;
    // The authority the request names: an absolute-form target's own
    // ("http://shop.test:8080/a" names "shop.test:8080"), which decides over
    // any Host field (RFC 9112 section 3.2.2), else the first Host field's
    // value as received; nothing when it has neither.
    std::optional<std::string_view> authority() const;
    // That authority without its port, lower-cased; "" when missing or blank.
    std::string hostWithoutPort() const;
    // The target up to its first "?": the path every handler looks up, still
    // percent-encoded. A view into `target`.
    std::string_view pathOnly() const;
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

    // A target in absolute form ("scheme://authority/path?query"), split into
    // its authority (without user information) and what follows it, up to
    // a fragment; nothing for the other forms.
    struct AbsoluteTarget {
        std::string_view authority;
        std::string_view pathAndQuery; // may be empty, or begin with "?"
    };
    static std::optional<AbsoluteTarget> absoluteForm(std::string_view target);
    // The host of an authority (without user information): without its port
    // or the brackets of an IPv6 literal; not lower-cased.
    static std::string_view hostOfAuthority(std::string_view authority);
    // What follows an absolute target's authority as a target in origin form.
    static std::string originForm(std::string_view pathAndQuery);

private:
    static bool foldedNamesEqual(std::string_view a, std::string_view b);
};

} // namespace zentoquarn
