#pragma once

#include "Platform/Bytes.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSRecordType.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

struct QuarnDNSQuestion {
    std::string name;  // labels joined with ".", no trailing dot, lower-cased
    std::uint16_t qType = 0;
    std::uint16_t qClass = 0;
    std::size_t questionEndOffset = 0;  // just after QCLASS: where the next question starts

    std::string typeName() const { return dnsTypeDisplayName(qType); }
    bool operator==(const QuarnDNSQuestion&) const = default;
};

// A decoded message header and its questions (the other sections are not read).
struct QuarnDNSPacket {
    std::uint16_t transactionID = 0;
    std::uint16_t flags = 0;
    bool isResponse = false;
    std::uint8_t rcode = 0;
    std::uint16_t questionCount = 0;
    std::uint16_t answerCount = 0;
    std::vector<QuarnDNSQuestion> questions;

    const QuarnDNSQuestion* primaryQuestion() const { return questions.empty() ? nullptr : &questions.front(); }
    bool operator==(const QuarnDNSPacket&) const = default;
};

// What answering one query produced.
struct QuarnDNSBuildResult {
    platform::Bytes responseData;
    std::string domain;         // the question name, or "<malformed>"
    std::string recordType;     // the question type's display name, or "?"
    std::string answerSummary;  // one line: "127.0.0.1", "NXDOMAIN", "FORMERR", ...
    bool matchedLocalTLD = false;
    QuarnDNSResponseCode rcode = QuarnDNSResponseCode::noError;

    bool operator==(const QuarnDNSBuildResult&) const = default;
};

} // namespace zentoquarn
