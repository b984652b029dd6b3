#pragma once

#include <filesystem>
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

} // namespace platform
