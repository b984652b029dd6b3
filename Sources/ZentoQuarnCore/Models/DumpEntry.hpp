#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/UUID.hpp"

namespace zentoquarn {

// One payload received by the dump server.
struct DumpEntry {
    // Also returned to the sender in the reply.
    platform::UUID id;
    // When the payload was parsed.
    std::chrono::system_clock::time_point receivedAt;
    std::string origin;
    std::string label;
    // Pretty-printed JSON with sorted keys, or the body as received.
    std::string payloadJSON;
    std::string colorTag;

    bool operator==(const DumpEntry&) const = default;
};

// Every key is required.
void to_json(nlohmann::json& json, const DumpEntry& entry);
void from_json(const nlohmann::json& json, DumpEntry& entry);

} // namespace zentoquarn
