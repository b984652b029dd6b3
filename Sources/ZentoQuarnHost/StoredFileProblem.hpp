#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zentoquarn {

// Why one of the registry store's files could not be read, in words a user
// can act on: the file's path, then for a JSON syntax error the line and
// column, else what the system or the record's reading rules said.
// `decode` reads the parsed document the way the store does and throws what
// the store would catch.
std::string describeUnreadableStoredFile(const std::filesystem::path& path,
                                         const std::function<void(const nlohmann::json&)>& decode);

} // namespace zentoquarn
