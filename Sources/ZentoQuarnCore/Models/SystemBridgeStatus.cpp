/*
 * Maps each bridge component state to its text and back through one shared table, so the two
 * directions cannot disagree.
 */
#include "ZentoQuarnCore/Models/SystemBridgeStatus.hpp"

#include <array>
#include <utility>

namespace zentoquarn {

namespace {

constexpr std::array<std::pair<BridgeComponentState, std::string_view>, 4> kComponentStateRawValues = {{
    {BridgeComponentState::active, "active"},
    {BridgeComponentState::notConfigured, "notConfigured"},
    {BridgeComponentState::conflict, "conflict"},
    {BridgeComponentState::unavailable, "unavailable"},
}};

} // namespace

std::string_view rawValue(BridgeComponentState state) {
    for (const auto& [candidate, raw] : kComponentStateRawValues) {
        if (candidate == state) {
            return raw;
        }
    }
    // Reached only when a value has no row in the table, so a new enumerator needs its own row or
    // it turns into empty text.
    return {};
}

std::optional<BridgeComponentState> bridgeComponentStateFromRawValue(std::string_view raw) {
    for (const auto& [state, candidate] : kComponentStateRawValues) {
        if (candidate == raw) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace zentoquarn
