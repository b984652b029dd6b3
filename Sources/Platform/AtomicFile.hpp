#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Replaces (or creates) a file so that readers see either the old or the new
// content, never a mixture: the bytes go to a temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target.
//
// Missing parent folders are created first (with `folderMode`). A file being
// replaced keeps its permission bits; a new file gets `newFileMode`.
// Throws std::filesystem::filesystem_error when any step fails; the target is
// then left as it was.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t newFileMode = 0644, mode_t folderMode = 0755);

// The name of the file that `name` is a temporary file of, when `name` has
// the form that writeFileAtomically gives its temporary files (one left by a
// writer killed before its rename); absent for any other name.
std::optional<std::string> atomicWriteTargetName(std::string_view name);

} // namespace platform
