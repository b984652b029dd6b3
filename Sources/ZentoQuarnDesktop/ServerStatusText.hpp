#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace zentoquarn {

// The servers' names and statuses as the desktop's panel shows them, in the
// interface language. The runtime reports them in the headless host's
// English words ("HTTP server", "running on port 8080"); the known forms are
// put into the user's language, and anything else (an error's own text) is
// shown as it came.
struct ServerStatusText {
    static std::string serverName(std::string_view server, zentokit::ZentoLanguage language);
    static std::string status(std::string_view status, zentokit::ZentoLanguage language);
    // "1 site", "3 sites".
    static std::string siteCount(std::size_t count, zentokit::ZentoLanguage language);
};

} // namespace zentoquarn
