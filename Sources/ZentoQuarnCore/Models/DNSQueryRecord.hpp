#pragma once

#include "Platform/UUID.hpp"

#include <chrono>
#include <string>

namespace zentoquarn {

// One DNS query as the responder answered it, handed to the host's callback.
// Identified by `id`; it has no stored or wire form.
struct DNSQueryRecord {
    platform::UUID id;
    std::chrono::system_clock::time_point timestamp;
    std::string domain;
    std::string recordType;   // display name of the queried type
    std::string answer;       // short summary of the answer given
    bool matchedLocalTLD = false;
    double latencyMs = 0;     // time spent building the answer
    std::string clientAddress;

    bool operator==(const DNSQueryRecord&) const = default;
};

} // namespace zentoquarn
