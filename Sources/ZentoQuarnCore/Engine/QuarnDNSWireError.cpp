/*
 * Turns each decode failure kind into the fixed text that what() returns, while the kind stays
 * available for callers to branch on.
 */
#include "ZentoQuarnCore/Engine/QuarnDNSWireError.hpp"

namespace zentoquarn {

namespace {

const char* describe(QuarnDNSWireError::Kind kind) {
    switch (kind) {
    case QuarnDNSWireError::Kind::truncatedPacket:
        return "DNS message is truncated.";
    case QuarnDNSWireError::Kind::malformedDomainName:
        return "DNS message holds a malformed domain name.";
    case QuarnDNSWireError::Kind::pointerLoop:
        return "DNS message holds a compression pointer loop.";
    }
    // Reached only by a value outside the enumerators; std::runtime_error must not be given a null
    // pointer.
    return "";
}

} // namespace

// The base is built before kind_ is set, so the text comes from the parameter.
QuarnDNSWireError::QuarnDNSWireError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

} // namespace zentoquarn
