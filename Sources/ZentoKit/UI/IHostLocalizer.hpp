#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentokit {

// The host application's own string tables, for the few texts a kit view
// builds (amounts, byte counts, percentages, badges) and lets the host
// replace: the text as built is the key. Without a host localizer, or when
// the host has no entry, the text shows as built.
class IHostLocalizer {
public:
    virtual ~IHostLocalizer() = default;

    // The host's text for `key`, or none.
    virtual std::optional<std::string> localizedString(std::string_view key) const = 0;

    // Installs the process-wide host localizer (none = identity). GUI thread.
    static void install(std::shared_ptr<const IHostLocalizer> localizer);
    // The host's text for `key`, else `key` itself. GUI thread.
    static std::string lookUp(std::string_view key);
};

} // namespace zentokit
