#include "ZentoKit/Cloud/ZentoDeviceSignInStart.hpp"

#include "ZentoKit/Utilities/ZentoJSONFieldReader.hpp"

#include <nlohmann/json.hpp>

namespace zentokit {

void to_json(nlohmann::json& json, const ZentoDeviceSignInStart& start) {
    json = nlohmann::json{{"device_code", start.deviceCode},
                          {"user_code", start.userCode},
                          {"verification_uri", start.verificationURI},
                          {"verification_uri_complete", start.verificationURIComplete},
                          {"expires_in", start.expiresIn},
                          {"interval", start.interval}};
}

void from_json(const nlohmann::json& json, ZentoDeviceSignInStart& start) {
    const ZentoJSONFieldReader reader(json, "ZentoDeviceSignInStart");
    ZentoDeviceSignInStart decoded;
    decoded.deviceCode = reader.requiredString("device_code");
    decoded.userCode = reader.requiredString("user_code");
    decoded.verificationURI = reader.requiredString("verification_uri");
    decoded.verificationURIComplete = reader.requiredString("verification_uri_complete");
    decoded.expiresIn = reader.requiredInt64("expires_in");
    decoded.interval = reader.requiredInt64("interval");
    start = std::move(decoded);
}

} // namespace zentokit
