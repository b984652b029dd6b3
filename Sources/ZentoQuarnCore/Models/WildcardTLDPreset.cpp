/*
 * Holds the fixed list of offered TLDs, built once on the first call and handed out by reference
 * to that same list from then on.
 */
#include "ZentoQuarnCore/Models/WildcardTLDPreset.hpp"

namespace zentoquarn {

const std::vector<WildcardTLDPreset>& WildcardTLDPreset::recommended() {
    static const std::vector<WildcardTLDPreset> presets{
        {"test", false, false},      {"localtest", false, false}, {"zento", false, false},
        {"dev", true, false},        {"app", true, false},        {"localhost", false, false},
        {"lan", false, false},       {"home", false, false},
    };
    return presets;
}

} // namespace zentoquarn
