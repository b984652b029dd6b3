#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace zentokit {

// The gateway's reply that starts a device sign-in.
struct ZentoDeviceSignInStart {
    std::string deviceCode;
    std::string userCode;
    std::string verificationURI;
    std::string verificationURIComplete;
    std::int64_t expiresIn = 0; // seconds
    std::int64_t interval = 0;  // seconds

    bool operator==(const ZentoDeviceSignInStart&) const = default;
};

// The outcome of one device poll.
struct ZentoDevicePollResult {
    enum class Case { approved, pending, slowDown, denied, expired };

    static ZentoDevicePollResult approved(std::string token) { return {Case::approved, std::move(token)}; }
    static ZentoDevicePollResult pending() { return {Case::pending, {}}; }
    static ZentoDevicePollResult slowDown() { return {Case::slowDown, {}}; }
    static ZentoDevicePollResult denied() { return {Case::denied, {}}; }
    static ZentoDevicePollResult expired() { return {Case::expired, {}}; }

    Case kind = Case::pending;
    // The bearer token of `approved`; empty for every other case.
    std::string token;

    bool operator==(const ZentoDevicePollResult&) const = default;
};

void to_json(nlohmann::json& json, const ZentoDeviceSignInStart& start);
void from_json(const nlohmann::json& json, ZentoDeviceSignInStart& start);

} // namespace zentokit
