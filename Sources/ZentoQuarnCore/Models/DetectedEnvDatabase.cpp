/*
 * Builds the one-line listing text of a detected database and maps the record to and from JSON.
 */
#include "ZentoQuarnCore/Models/DetectedEnvDatabase.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"

namespace zentoquarn {

// The engine name is compared without regard to case. SQLite needs a non-empty path to get the
// file form; without one it falls through to the network form, so "sqlite" with host "localhost"
// and port 0 reads "SQLITE · localhost:0".
std::string DetectedEnvDatabase::displaySummary() const {
    if (platform::lowercased(engine) == "sqlite" && sqlitePath && !sqlitePath->empty()) {
        return "SQLite · " + platform::lastPathComponent(*sqlitePath);
    }
    std::string summary = platform::uppercased(engine) + " · " + host + ":" + std::to_string(port);
    if (!database.empty()) {
        summary += "/" + database;
    }
    return summary;
}

void to_json(nlohmann::json& json, const DetectedEnvDatabase& database) {
    json = nlohmann::json::object();
    json["engine"] = database.engine;
    json["host"] = database.host;
    json["port"] = database.port;
    json["database"] = database.database;
    json["username"] = database.username;
    if (database.sqlitePath) {
        json["sqlitePath"] = *database.sqlitePath;
    }
}

void from_json(const nlohmann::json& json, DetectedEnvDatabase& database) {
    const JSONFieldReader fields(json, "DetectedEnvDatabase");
    // The new value is complete before it is assigned, so an exception from a field read leaves
    // `database` as it was.
    database = DetectedEnvDatabase{
        .engine = fields.requiredString("engine"),
        .host = fields.requiredString("host"),
        .port = fields.requiredInt64("port"),
        .database = fields.requiredString("database"),
        .username = fields.requiredString("username"),
        .sqlitePath = fields.optionalString("sqlitePath"),
    };
}

} // namespace zentoquarn
