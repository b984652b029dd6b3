#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

// The state of one component of the system bridge (resolver files, each
// redirected port, root-CA trust).
enum class BridgeComponentState {
    active,
    notConfigured,
    conflict,
    // Part of the vocabulary for hosts; the status inspection never reports it.
    unavailable,
};

std::string_view rawValue(BridgeComponentState state);
// Exact match of the raw value; absent for any other text.
std::optional<BridgeComponentState> bridgeComponentStateFromRawValue(std::string_view raw);

// What the status inspection found installed; no JSON form, never stored.
struct SystemBridgeStatus {
    BridgeComponentState resolverStatus;
    std::string resolverDetail;
    // Configured TLDs whose resolver file points at the DNS responder, in configured order.
    std::vector<std::string> configuredResolverTLDs;
    // TLDs that still have a product-managed resolver file but are no longer configured.
    std::vector<std::string> staleResolverTLDs;
    BridgeComponentState port80Status;
    BridgeComponentState port443Status;
    std::string portBridgeDetail;
    // What holds port 80 (or, when it is free, 443); absent when neither is taken.
    std::optional<std::string> conflictingProcessName;
    BridgeComponentState caTrustStatus;
    std::string caDetail;

    // Site URLs leave out the port exactly when both redirected ports are active.
    static bool isPortBridgeActive(BridgeComponentState port80, BridgeComponentState port443) {
        return port80 == BridgeComponentState::active && port443 == BridgeComponentState::active;
    }
    bool isPortBridgeActive() const { return isPortBridgeActive(port80Status, port443Status); }

    bool operator==(const SystemBridgeStatus&) const = default;
};

} // namespace zentoquarn
