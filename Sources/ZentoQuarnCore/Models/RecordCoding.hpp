#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/UUID.hpp"

namespace zentoquarn::recordcoding {

// Identifiers and dates as the stored records write them: the UUID's 36
// upper-case characters and ISO-8601 UTC date-times in whole seconds. Reading
// throws nlohmann's own errors, so a bad value fails the record's decode like a
// missing key does.
std::string encodeUUID(const platform::UUID& id);
platform::UUID decodeUUID(const nlohmann::json& value);

std::string encodeDate(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point decodeDate(const nlohmann::json& value);

} // namespace zentoquarn::recordcoding
