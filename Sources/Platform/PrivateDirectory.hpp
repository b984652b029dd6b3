#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Creates a new folder inside `parent` named `prefix` followed by six random
// characters, readable, writable and searchable by its owner only (0700), so
// that no other user can put, swap or read anything in it. Throws
// std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path makePrivateDirectory(const std::filesystem::path& parent, std::string_view prefix);

} // namespace platform
