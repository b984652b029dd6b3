#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The standardized form in which the program compares folders: made absolute
// against the current folder, "." and ".." components removed, repeated and
// trailing slashes dropped. Symbolic links are not resolved, so two links to
// one folder stay two paths.
std::string standardizedPath(std::string_view path);

// The path without trailing slashes ("/" stays "/").
std::string withoutTrailingSlashes(std::string path);
// The same as a view of `path`'s own text.
std::string_view withoutTrailingSlashesOf(std::string_view path);

// Whether `path` is absolute, names something below "/" and has no empty,
// "." or ".." component and no trailing slash: a path that lexical
// normalization would leave exactly as it is. Checked in one pass over the
// text, without building the library's path object.
bool isCleanAbsolutePath(std::string_view path);

// The last component of a path, ignoring trailing slashes ("/a/b/" gives "b",
// "/" gives "/", the empty path gives "").
std::string lastPathComponent(std::string_view path);

// A leading "~" (alone or before "/") replaced by the user's home folder, as
// people and other tools write paths.
std::string expandingTilde(std::string_view path);

// Whether `path` names a file (not a folder) this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

} // namespace platform
