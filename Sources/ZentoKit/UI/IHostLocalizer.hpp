#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zentokit {

// The host application's own translations of a few texts the kit builds from
// numbers (the dollar estimate, the held amount): the built text is the key.
// Without a hook, or when the hook has no entry, the text shows as built.
class IHostLocalizer {
public:
    virtual ~IHostLocalizer() = default;
    virtual std::optional<std::string> lookUp(const std::string& key) const = 0;

    // The process-wide hook (none at first); set it on the GUI thread before
    // building views.
    static void install(std::shared_ptr<const IHostLocalizer> localizer);
    // The hook's entry for `key`, else `key` itself.
    static std::string localized(const std::string& key);
};

} // namespace zentokit
