#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

// Where a PHP or Node installation was found.
enum class RuntimeSourceKind { homebrew, herd, nvm, fnm, system, custom };

std::string_view rawValue(RuntimeSourceKind kind);
// Exact, case-sensitive match of the raw value.
std::optional<RuntimeSourceKind> runtimeSourceKindFromRawValue(std::string_view raw);

// One discovered PHP installation.
struct PHPRuntimeInfo {
    // PHP_VERSION as the executable prints it, for example 8.3.4.
    std::string version;
    // The first two parts of the version, or the whole version without them.
    std::string majorMinor;
    // As found; symbolic links are not resolved.
    std::string binaryPath;
    RuntimeSourceKind source = RuntimeSourceKind::custom;
    std::optional<std::string> iniPath;
    // Module names from "-m", sorted by code point.
    std::vector<std::string> loadedExtensions;
    std::optional<std::string> composerPath;

    const std::string& id() const { return binaryPath; }
    // "PHP 8.3 (Homebrew)".
    std::string displayLabel() const;

    bool operator==(const PHPRuntimeInfo&) const = default;
};

// One discovered Node installation.
struct NodeRuntimeInfo {
    // The output of "node -v", trimmed, with its leading "v".
    std::string version;
    std::string binaryPath;
    RuntimeSourceKind manager = RuntimeSourceKind::custom;
    std::optional<std::string> npmPath;
    std::optional<std::string> pnpmPath;
    std::optional<std::string> bunPath;

    const std::string& id() const { return binaryPath; }

    bool operator==(const NodeRuntimeInfo&) const = default;
};

void to_json(nlohmann::json& json, RuntimeSourceKind kind);
void from_json(const nlohmann::json& json, RuntimeSourceKind& kind);
// Absent optional fields are left out; reading requires every other field.
void to_json(nlohmann::json& json, const PHPRuntimeInfo& runtime);
void from_json(const nlohmann::json& json, PHPRuntimeInfo& runtime);
void to_json(nlohmann::json& json, const NodeRuntimeInfo& runtime);
void from_json(const nlohmann::json& json, NodeRuntimeInfo& runtime);

} // namespace zentoquarn
