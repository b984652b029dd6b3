#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/UUID.hpp"

namespace zentoquarn {

// One message caught by the SMTP mail catcher, decoded for display. Everything
// is fixed when the catcher builds it except `isRead`, the host's read marker.
struct CaughtDevEmail {
    platform::UUID id;
    // When the catcher finished parsing the message.
    std::chrono::system_clock::time_point receivedAt;
    std::string from;
    // Never empty when built by the catcher.
    std::vector<std::string> to;
    // Never empty when built by the catcher.
    std::string subject;
    std::string textBody;
    std::optional<std::string> htmlBody;
    // Top-level headers, names lower-cased, the last value of a repeated name.
    std::map<std::string, std::string> rawHeaders;
    // The message after dot-unstuffing, lines joined by CR LF.
    std::string rawSource;
    std::vector<std::string> detectedOTPs;
    std::vector<std::string> detectedLinks;
    bool isRead = false;

    bool operator==(const CaughtDevEmail&) const = default;
};

// Every key is required except "htmlBody", which is left out when absent and
// may be missing or null when read.
void to_json(nlohmann::json& json, const CaughtDevEmail& email);
void from_json(const nlohmann::json& json, CaughtDevEmail& email);

} // namespace zentoquarn
