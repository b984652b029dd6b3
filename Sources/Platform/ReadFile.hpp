#pragma once

#include "Platform/ReadableFile.hpp"

#include <filesystem>
#include <string>

namespace platform {

// The whole content of a file. Throws std::filesystem::filesystem_error (with
// the system's error code) when the file cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& path);

} // namespace platform
