#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/UUID.hpp"
#include "ZentoKit/System/ZentoSuiteApp.hpp"
#include "ZentoKit/System/ZentoSuiteCommandKind.hpp"

namespace zentokit {

// One command from one suite application to another, as its command file
// holds it. `sourceApp` is the sender's own claim, never proof of who sent it.
struct ZentoSuiteCommandEnvelope {
    platform::UUID id;
    std::chrono::system_clock::time_point timestamp;
    ZentoSuiteApp sourceApp = ZentoSuiteApp::zentoQuarn;
    ZentoSuiteApp targetApp = ZentoSuiteApp::zentoQuarn;
    ZentoSuiteCommandKind kind = ZentoSuiteCommandKind::quarnStartAll;
    std::optional<std::int32_t> targetPID;
    std::optional<std::string> targetName;
    std::optional<std::string> payload;

    bool operator==(const ZentoSuiteCommandEnvelope&) const = default;
};

// Keys are the field names; absent optionals are left out; the date is ISO
// 8601 in whole seconds. Decoding throws nlohmann::json::exception when a
// required key is missing or holds anything but a valid value; the optional
// keys may be missing or null; other keys are ignored.
void to_json(nlohmann::json& json, const ZentoSuiteCommandEnvelope& envelope);
void from_json(const nlohmann::json& json, ZentoSuiteCommandEnvelope& envelope);

} // namespace zentokit
