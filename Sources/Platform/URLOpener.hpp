#pragma once

#include <string_view>

namespace platform {

// Whether `url` parses as an absolute URL whose scheme is http, https or file:
// the only kinds the program hands to the desktop.
bool isOpenableURL(std::string_view url);

// Hands `url` to the desktop's opener (`xdg-open` found on PATH) as a single
// argument, never through a shell, and returns without waiting for it: the
// browser opens on its own. The opener's outputs go to /dev/null so that it
// cannot mix its messages into ours. Returns false when the URL is not
// openable (starting nothing) or when no opener could be started (none on
// PATH): then nothing will open, and the caller must say so.
bool openURL(std::string_view url);

// The program openURL hands URLs to, as named in messages.
inline constexpr std::string_view urlOpenerName = "xdg-open";

} // namespace platform
