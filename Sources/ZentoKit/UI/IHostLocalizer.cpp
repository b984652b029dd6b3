#include "ZentoKit/UI/IHostLocalizer.hpp"

#include <utility>

namespace zentokit {

namespace {

std::shared_ptr<const IHostLocalizer>& installed() {
    static std::shared_ptr<const IHostLocalizer> localizer;
    return localizer;
}

} // namespace

void IHostLocalizer::install(std::shared_ptr<const IHostLocalizer> localizer) { installed() = std::move(localizer); }

std::string IHostLocalizer::lookUp(std::string_view key) {
    if (const auto& localizer = installed()) {
        if (auto text = localizer->localizedString(key)) {
            return std::move(*text);
        }
    }
    return std::string(key);
}

} // namespace zentokit
