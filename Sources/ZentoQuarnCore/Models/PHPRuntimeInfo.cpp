/*
 * Converts the records of discovered PHP and Node installations to and from JSON. One table pairs
 * each source kind with its text, and both lookup directions, the kind's JSON form and the PHP
 * display label go through it. The record conversions work field by field, and the optional fields
 * pass through two helpers so that an empty one leaves no key behind.
 */
#include "ZentoQuarnCore/Models/PHPRuntimeInfo.hpp"

#include <array>
#include <utility>

namespace zentoquarn {

namespace {

// These texts are both stored and shown, so changing one alters the label and makes from_json
// refuse records that hold the old text. A kind added to the enum needs a row here; without it
// rawValue gives an empty text, which cannot be read back.
constexpr std::array<std::pair<RuntimeSourceKind, std::string_view>, 6> kRawValues = {{
    {RuntimeSourceKind::homebrew, "Homebrew"},
    {RuntimeSourceKind::herd, "Herd"},
    {RuntimeSourceKind::nvm, "nvm"},
    {RuntimeSourceKind::fnm, "fnm"},
    {RuntimeSourceKind::system, "System"},
    {RuntimeSourceKind::custom, "Custom"},
}};

template <typename T> void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

// A missing key and an explicit null both read as absent, but a value of the wrong type still
// throws from get.
template <typename T> std::optional<T> readOptional(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<T>();
}

} // namespace

std::string_view rawValue(RuntimeSourceKind kind) {
    for (const auto& [candidate, raw] : kRawValues) {
        if (candidate == kind) {
            return raw;
        }
    }
    return {};
}

std::optional<RuntimeSourceKind> runtimeSourceKindFromRawValue(std::string_view raw) {
    for (const auto& [kind, candidate] : kRawValues) {
        if (candidate == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string PHPRuntimeInfo::displayLabel() const {
    return "PHP " + majorMinor + " (" + std::string(rawValue(source)) + ")";
}

void to_json(nlohmann::json& json, RuntimeSourceKind kind) { json = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& json, RuntimeSourceKind& kind) {
    auto parsed = runtimeSourceKindFromRawValue(json.get<std::string>());
    if (!parsed) {
        // Thrown as nlohmann's own type error, so an unknown kind fails a record's read in the
        // same way as a field of the wrong type. The target kind keeps its old value.
        throw nlohmann::json::type_error::create(302, "unknown runtime source " + json.dump(), &json);
    }
    kind = *parsed;
}

void to_json(nlohmann::json& json, const PHPRuntimeInfo& runtime) {
    // Clears whatever the target held: putOptional only adds keys, so an old "iniPath" would
    // otherwise survive.
    json = nlohmann::json::object();
    json["version"] = runtime.version;
    json["majorMinor"] = runtime.majorMinor;
    json["binaryPath"] = runtime.binaryPath;
    json["source"] = runtime.source;
    putOptional(json, "iniPath", runtime.iniPath);
    json["loadedExtensions"] = runtime.loadedExtensions;
    putOptional(json, "composerPath", runtime.composerPath);
}

// Fields are assigned one at a time, so a throw leaves the earlier ones overwritten: without
// "source", the version, majorMinor and binaryPath are already the new ones.
void from_json(const nlohmann::json& json, PHPRuntimeInfo& runtime) {
    runtime.version = json.at("version").get<std::string>();
    runtime.majorMinor = json.at("majorMinor").get<std::string>();
    runtime.binaryPath = json.at("binaryPath").get<std::string>();
    runtime.source = json.at("source").get<RuntimeSourceKind>();
    runtime.iniPath = readOptional<std::string>(json, "iniPath");
    runtime.loadedExtensions = json.at("loadedExtensions").get<std::vector<std::string>>();
    runtime.composerPath = readOptional<std::string>(json, "composerPath");
}

void to_json(nlohmann::json& json, const NodeRuntimeInfo& runtime) {
    json = nlohmann::json::object();
    json["version"] = runtime.version;
    json["binaryPath"] = runtime.binaryPath;
    json["manager"] = runtime.manager;
    putOptional(json, "npmPath", runtime.npmPath);
    putOptional(json, "pnpmPath", runtime.pnpmPath);
    putOptional(json, "bunPath", runtime.bunPath);
}

void from_json(const nlohmann::json& json, NodeRuntimeInfo& runtime) {
    runtime.version = json.at("version").get<std::string>();
    runtime.binaryPath = json.at("binaryPath").get<std::string>();
    runtime.manager = json.at("manager").get<RuntimeSourceKind>();
    runtime.npmPath = readOptional<std::string>(json, "npmPath");
    runtime.pnpmPath = readOptional<std::string>(json, "pnpmPath");
    runtime.bunPath = readOptional<std::string>(json, "bunPath");
}

} // namespace zentoquarn
