#include "ZentoKit/UI/IHostLocalizer.hpp"

namespace zentokit {

namespace {

std::shared_ptr<const IHostLocalizer>& installed() {
    static std::shared_ptr<const IHostLocalizer> localizer;
    return localizer;
}

} // namespace

void IHostLocalizer::install(std::shared_ptr<const IHostLocalizer> localizer) { installed() = std::move(localizer); }

std::string IHostLocalizer::localized(const std::string& key) {
    if (const auto& localizer = installed()) {
        if (auto entry = localizer->lookUp(key)) {
            return *entry;
        }
    }
    return key;
}

} // namespace zentokit
