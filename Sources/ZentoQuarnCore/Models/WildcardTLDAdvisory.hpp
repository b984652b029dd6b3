#pragma once

#include <string>

namespace zentoquarn {

// A note that a wildcard TLD needs before the user picks it.
struct WildcardTLDAdvisory {
    enum class Kind {
        // Browsers insist on HTTPS for every name under the TLD.
        hstsRequired,
        // "local" belongs to multicast DNS; resolving it ourselves fights the system.
        mdnsBonjourConflict,
    };

    Kind kind{};
    // The sanitized TLD.
    std::string tld{};

    bool isWarning() const { return kind == Kind::mdnsBonjourConflict; }

    bool operator==(const WildcardTLDAdvisory&) const = default;
};

} // namespace zentoquarn
