#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zentoquarn::importfs {

// File-system questions the importer asks. None of them throws: an error
// answers "no" or "nothing", since a tool's unreadable file only means fewer
// candidates.

// Something exists at the path (symbolic links followed).
bool exists(const std::filesystem::path& path);
// A folder exists at the path (symbolic links followed).
bool isFolder(const std::filesystem::path& path);
// The entry itself exists, even as a dangling symbolic link.
bool hasEntry(const std::filesystem::path& path);
// The entries of a folder whose names do not begin with ".", in listing order.
std::vector<std::filesystem::path> visibleEntries(const std::filesystem::path& folder);

// The virtual hosts a scan could not turn into candidates, each named with
// the reason ("blog.test left out: it names no document root").
struct LeftOut {
    std::vector<std::string> reasons;
};

// Adds what was left out to a scan's note.
std::string withLeftOutNote(std::string note, const LeftOut& leftOut);

} // namespace zentoquarn::importfs
