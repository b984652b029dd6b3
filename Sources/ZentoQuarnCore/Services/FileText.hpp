#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zentoquarn {

// The whole content of a regular file (symbolic links followed); absent when it
// is missing, a folder or unreadable.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// The same, and absent as well when the bytes are not valid UTF-8.
std::optional<std::string> readUTF8File(const std::filesystem::path& path);

} // namespace zentoquarn
