#pragma once

#include <filesystem>

namespace platform {

// The user's folders, read from the environment on every call so that a test
// (or a caller) that changes HOME or XDG_* sees the change at once.
//
// | folder               | source                                         |
// |----------------------|------------------------------------------------|
// | home                 | $HOME, else the password database              |
// | application support  | $XDG_DATA_HOME, else ~/.local/share            |
// | caches               | $XDG_CACHE_HOME, else ~/.cache                 |
// | state (logs)         | $XDG_STATE_HOME, else ~/.local/state           |
// | config (defaults)    | $XDG_CONFIG_HOME, else ~/.config               |
// | temp                 | $TMPDIR, else /tmp                             |
//
// An XDG variable that is empty or holds a relative path is ignored, as the
// XDG base-directory rules ask.
struct Paths {
    static std::filesystem::path home();
    static std::filesystem::path applicationSupport();
    static std::filesystem::path caches();
    static std::filesystem::path state();
    static std::filesystem::path config();
    static std::filesystem::path temp();
};

} // namespace platform
