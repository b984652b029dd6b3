#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentoquarn {

// The record types the responder knows by name; any other type number is
// still answered and shown as "TYPE<n>".
enum class QuarnDNSRecordType : std::uint16_t {
    a = 1,
    ns = 2,
    cname = 5,
    soa = 6,
    ptr = 12,
    txt = 16,
    aaaa = 28,
    srv = 33,
    https = 65,
    any = 255,
};

// Response codes; the codec itself writes noError, formErr and nxDomain.
enum class QuarnDNSResponseCode : std::uint8_t {
    noError = 0,
    formErr = 1,
    servFail = 2,
    nxDomain = 3,
    notImp = 4,
    refused = 5,
};

constexpr std::uint16_t rawValue(QuarnDNSRecordType type) { return static_cast<std::uint16_t>(type); }
constexpr std::uint8_t rawValue(QuarnDNSResponseCode code) { return static_cast<std::uint8_t>(code); }

std::optional<QuarnDNSRecordType> dnsRecordTypeFromRawValue(std::uint16_t value);
std::optional<QuarnDNSResponseCode> dnsResponseCodeFromRawValue(std::uint8_t value);

// "A", "AAAA", ... for the known types, "TYPE15" for the others.
std::string dnsTypeDisplayName(std::uint16_t typeNumber);
inline std::string displayName(QuarnDNSRecordType type) { return dnsTypeDisplayName(rawValue(type)); }

} // namespace zentoquarn
