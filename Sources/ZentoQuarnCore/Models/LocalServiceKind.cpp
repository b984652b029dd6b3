/*
 * Describes each local service kind by one row of a constant table and answers the lookups from
 * it. Accessors that take a kind go through traits, while parsing a raw value searches the same
 * rows by text. The JSON functions build on that pair, so text written by to_json is accepted
 * again by from_json. The returned views and spans point at data that lasts for the whole run, so
 * callers need not copy them.
 */
#include "ZentoQuarnCore/Models/LocalServiceKind.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace zentoquarn {

namespace {

struct KindTraits {
    LocalServiceKind kind;
    std::string_view raw;
    std::string_view displayName;
    std::uint16_t defaultPort;
    std::string_view defaultFormula;
    std::span<const std::string_view> prefixes;
    std::optional<std::string_view> engineAlias;
    std::string_view symbol;
};

// These arrays stand at namespace scope because the table rows hold only spans over them; the
// spans would dangle over temporaries.
constexpr std::array<std::string_view, 2> kPostgresPrefixes = {"postgresql", "postgres"};
constexpr std::array<std::string_view, 1> kMySQLPrefixes = {"mysql"};
constexpr std::array<std::string_view, 1> kMariaDBPrefixes = {"mariadb"};
constexpr std::array<std::string_view, 1> kRedisPrefixes = {"redis"};
constexpr std::array<std::string_view, 1> kValkeyPrefixes = {"valkey"};
constexpr std::array<std::string_view, 1> kMeilisearchPrefixes = {"meilisearch"};
constexpr std::array<std::string_view, 1> kMinIOPrefixes = {"minio"};

// Row order is the order allLocalServiceKinds reports. Raw values must stay unique, since the text
// lookup stops at the first match. Ports are not unique: MySQL and MariaDB share 3306, Redis and
// Valkey 6379, so a port alone does not tell the kind.
const std::array<KindTraits, 7> kTraits = {{
    {LocalServiceKind::postgresql, "postgresql", "PostgreSQL", 5432, "postgresql@16", kPostgresPrefixes, "postgresql",
     "cylinder.split.1x2.fill"},
    {LocalServiceKind::mysql, "mysql", "MySQL", 3306, "mysql", kMySQLPrefixes, "mysql", "cylinder.fill"},
    {LocalServiceKind::mariadb, "mariadb", "MariaDB", 3306, "mariadb", kMariaDBPrefixes, "mariadb", "cylinder.fill"},
    {LocalServiceKind::redis, "redis", "Redis", 6379, "redis", kRedisPrefixes, "redis", "bolt.horizontal.circle.fill"},
    // Valkey speaks the Redis protocol, so the database tool opens it as Redis.
    {LocalServiceKind::valkey, "valkey", "Valkey", 6379, "valkey", kValkeyPrefixes, "redis",
     "bolt.horizontal.circle.fill"},
    {LocalServiceKind::meilisearch, "meilisearch", "Meilisearch", 7700, "meilisearch", kMeilisearchPrefixes,
     std::nullopt, "magnifyingglass.circle.fill"},
    {LocalServiceKind::minio, "minio", "MinIO", 9000, "minio", kMinIOPrefixes, std::nullopt,
     "externaldrive.connected.to.line.below.fill"},
}};

const KindTraits& traits(LocalServiceKind kind) {
    for (const KindTraits& entry : kTraits) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    // Reached only by a value that has no row. An enumerator added without a table row would
    // therefore quietly answer with the PostgreSQL data.
    return kTraits.front();
}

} // namespace

std::span<const LocalServiceKind> allLocalServiceKinds() {
    // Built once, on the first call, and never changed afterwards, which keeps the returned span
    // valid.
    static const std::vector<LocalServiceKind> kinds = [] {
        std::vector<LocalServiceKind> all;
        for (const KindTraits& entry : kTraits) {
            all.push_back(entry.kind);
        }
        return all;
    }();
    return kinds;
}

std::string_view rawValue(LocalServiceKind kind) { return traits(kind).raw; }

// Compares bytes exactly, without trimming or case folding; an unmatched text gives nullopt and
// leaves it to the caller whether that is an error.
std::optional<LocalServiceKind> localServiceKindFromRawValue(std::string_view raw) {
    for (const KindTraits& entry : kTraits) {
        if (entry.raw == raw) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::string_view displayName(LocalServiceKind kind) { return traits(kind).displayName; }
std::uint16_t defaultPort(LocalServiceKind kind) { return traits(kind).defaultPort; }
std::string_view defaultFormula(LocalServiceKind kind) { return traits(kind).defaultFormula; }
std::span<const std::string_view> formulaPrefixes(LocalServiceKind kind) { return traits(kind).prefixes; }
std::optional<std::string_view> zentoZirnaEngineAlias(LocalServiceKind kind) { return traits(kind).engineAlias; }
std::string_view symbolName(LocalServiceKind kind) { return traits(kind).symbol; }

void to_json(nlohmann::json& json, LocalServiceKind kind) { json = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& json, LocalServiceKind& kind) {
    // A JSON value that is not a string already throws nlohmann's type_error in get, before the
    // lookup.
    auto parsed = localServiceKindFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown local service kind: " + json.get<std::string>(), &json);
    }
    // Assigned only after a successful lookup, so a failed decode leaves the caller's kind as it
    // was.
    kind = *parsed;
}

} // namespace zentoquarn
