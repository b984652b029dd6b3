#pragma once

#include <stdexcept>

namespace zentoquarn {

// Why a DNS message could not be decoded.
class QuarnDNSWireError : public std::runtime_error {
public:
    enum class Kind { truncatedPacket, malformedDomainName, pointerLoop };

    explicit QuarnDNSWireError(Kind kind);

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace zentoquarn
