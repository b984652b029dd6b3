#pragma once

#include <string>
#include <vector>

namespace platform {

// The user's preferred interface languages, most preferred first, read from
// the environment on every call: the entries of LANGUAGE (a colon-separated
// list), then LC_ALL, LC_MESSAGES and LANG. Each entry loses its ".codeset"
// and "@modifier" ("de_AT.UTF-8@euro" gives "de_AT"); empty entries and the
// "C" and "POSIX" locales are skipped. Duplicates are kept.
std::vector<std::string> preferredLanguageTags();

} // namespace platform
