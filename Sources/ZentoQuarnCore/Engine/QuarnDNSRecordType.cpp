#include "ZentoQuarnCore/Engine/QuarnDNSRecordType.hpp"

namespace zentoquarn {

namespace {

const char* knownName(std::uint16_t value) {
    switch (value) {
    case 1: return "A";
    case 2: return "NS";
    case 5: return "CNAME";
    case 6: return "SOA";
    case 12: return "PTR";
    case 16: return "TXT";
    case 28: return "AAAA";
    case 33: return "SRV";
    case 65: return "HTTPS";
    case 255: return "ANY";
    default: return nullptr;
    }
}

} // namespace

std::optional<QuarnDNSRecordType> dnsRecordTypeFromRawValue(std::uint16_t value) {
    if (knownName(value) == nullptr) {
        return std::nullopt;
    }
    return static_cast<QuarnDNSRecordType>(value);
}

std::optional<QuarnDNSResponseCode> dnsResponseCodeFromRawValue(std::uint8_t value) {
    if (value > rawValue(QuarnDNSResponseCode::refused)) {
        return std::nullopt;
    }
    return static_cast<QuarnDNSResponseCode>(value);
}

std::string dnsTypeDisplayName(std::uint16_t typeNumber) {
    if (const char* name = knownName(typeNumber)) {
        return name;
    }
    return "TYPE" + std::to_string(typeNumber);
}

} // namespace zentoquarn
