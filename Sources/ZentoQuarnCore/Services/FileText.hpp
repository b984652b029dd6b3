#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zentoquarn {

// Bounds on the files the importer and the `.env` editor read, by kind. Each
// lies far above any real file of its kind, and far below what would hurt:
// a file in its place that is larger (or a link to /dev/zero) gives nothing.
// A web-server configuration file or a tool's small JSON settings.
inline constexpr std::uint64_t maxConfigFileBytes = 4 * 1024 * 1024;
// LocalWP's list of every site it knows.
inline constexpr std::uint64_t maxSiteListFileBytes = 16 * 1024 * 1024;
// A project's `.env`.
inline constexpr std::uint64_t maxEnvFileBytes = 1024 * 1024;

// The whole content of a regular file (symbolic links followed), read without
// blocking; absent when it is missing, unreadable, larger than `maxBytes`, or
// not a regular file (a folder, or a FIFO that would wait for a writer for ever).
std::optional<std::string> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes);

// The same, and absent as well when the bytes are not valid UTF-8.
std::optional<std::string> readUTF8File(const std::filesystem::path& path, std::uint64_t maxBytes);

} // namespace zentoquarn
