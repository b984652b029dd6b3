#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zentoquarn {

// The local database and cache services the Homebrew orchestrator knows.
enum class LocalServiceKind {
    postgresql,
    mysql,
    mariadb,
    redis,
    valkey,
    meilisearch,
    minio,
};

// Every kind, in the fixed order that discovery walks.
std::span<const LocalServiceKind> allLocalServiceKinds();

// The raw value, which is also the kind's identifier.
std::string_view rawValue(LocalServiceKind kind);
// Exact match of the raw value ("Redis" is no kind).
std::optional<LocalServiceKind> localServiceKindFromRawValue(std::string_view raw);

std::string_view displayName(LocalServiceKind kind);
std::uint16_t defaultPort(LocalServiceKind kind);
// The formula assumed when no installed formula matches the kind.
std::string_view defaultFormula(LocalServiceKind kind);
// Formula names that belong to the kind: equal to a prefix, or the prefix + "@" + version.
std::span<const std::string_view> formulaPrefixes(LocalServiceKind kind);
// The engine name the maker's database tool understands; absent when it cannot open the kind.
std::optional<std::string_view> zentoZirnaEngineAlias(LocalServiceKind kind);
// The system symbol host interfaces draw for the kind.
std::string_view symbolName(LocalServiceKind kind);

void to_json(nlohmann::json& json, LocalServiceKind kind);
void from_json(const nlohmann::json& json, LocalServiceKind& kind);

// One discovered local service; at most one per kind in a list (its id is the kind).
struct LocalServiceInfo {
    LocalServiceKind kind;
    std::string brewFormula;
    std::uint16_t port;
    bool isInstalled;
    bool isRunning;
    // Discovery never learns the process number.
    std::optional<std::int32_t> pid;
    // The formula name when it carries a version ("@" in the name).
    std::optional<std::string> versionHint;

    std::string_view id() const { return rawValue(kind); }

    bool operator==(const LocalServiceInfo&) const = default;
};

} // namespace zentoquarn
