#pragma once

#include "Platform/Iso8601.hpp"
#include "Platform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentoquarn {

// One HTTP request answered by the HTTP server, handed to the host's callback.
// Identified by `id`.
struct QuarnRequestLog {
    platform::UUID id{};
    platform::iso8601::TimePoint timestamp{};
    std::string method{};
    std::string host{};
    std::string path{};
    std::int64_t statusCode = 0;
    double durationMs = 0;
    std::int64_t responseBytes = 0;
    // The upstream's reply ended before the body its head announced, so the
    // client got less than it was promised.
    bool cutShort = false;
    bool isHTTPS = false;
    std::optional<std::string> siteName{};
    // How the request was answered: "static", "php", "php-static", "proxy",
    // "https-redirect", ...
    std::string upstreamKind{};

    bool operator==(const QuarnRequestLog&) const = default;
};

} // namespace zentoquarn
