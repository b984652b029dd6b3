#pragma once

#include <string>
#include <vector>

namespace zentoquarn {

// One TLD offered for selection.
struct WildcardTLDPreset {
    std::string tld{};
    bool requiresHTTPS = false;
    bool hasMDNSConflict = false;

    const std::string& id() const { return tld; }

    bool operator==(const WildcardTLDPreset&) const = default;

    // The fixed list offered to the user, most usual first.
    static const std::vector<WildcardTLDPreset>& recommended();
};

} // namespace zentoquarn
