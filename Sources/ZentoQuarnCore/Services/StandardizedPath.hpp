#pragma once

#include <string>
#include <string_view>

namespace zentoquarn {

// A path in the form used to store and compare folders: made absolute against
// the current working folder, "." and ".." segments resolved, repeated and
// trailing slashes removed. Symbolic links are not resolved.
std::string standardizedPath(std::string_view path);

// A leading "~" (alone or before "/") replaced by the user's home folder.
std::string expandingTilde(std::string_view path);

} // namespace zentoquarn
