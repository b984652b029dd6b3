#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "ZentoQuarnCore/Models/LogEntry.hpp"

namespace zentoquarn {

// Reads the end of a Laravel log ("storage/logs/laravel.log") into entries,
// newest first. An entry is a header line
//   [2026-03-01 10:20:30] local.ERROR: message
// followed by every line up to the next header line (usually a stack trace).
// Stateless; every failure gives an empty list.
struct LaravelLogParser {
    static std::vector<LogEntry> parse(std::string_view text, std::size_t maxEntries);
    // Reads at most the last `maxBytes` bytes of the file.
    static std::vector<LogEntry> readTail(const std::filesystem::path& path, std::size_t maxBytes,
                                          std::size_t maxEntries);
};

} // namespace zentoquarn
