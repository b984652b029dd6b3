#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zentoquarn {

// The database connection named by a project's `.env` file.
struct DetectedEnvDatabase {
    std::string engine{};
    std::string host{};
    std::int64_t port = 0;
    std::string database{};
    std::string username{};
    std::optional<std::string> sqlitePath{};

    // One line for listings: "SQLite · app.sqlite" or "MYSQL · 127.0.0.1:3306/shop".
    std::string displaySummary() const;

    bool operator==(const DetectedEnvDatabase&) const = default;
};

// Every key but `sqlitePath` is required when reading.
void to_json(nlohmann::json& json, const DetectedEnvDatabase& database);
void from_json(const nlohmann::json& json, DetectedEnvDatabase& database);

} // namespace zentoquarn
