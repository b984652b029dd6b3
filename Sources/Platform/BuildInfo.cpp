#include "Platform/BuildInfo.hpp"

#include "Platform/BuildInfoValues.hpp"

namespace platform {

std::string_view BuildInfo::version() { return ZENTO_BUILD_VERSION; }

std::string_view BuildInfo::build() { return ZENTO_BUILD_NUMBER; }

std::string_view BuildInfo::bundleIdentifier() { return ZENTO_BUILD_BUNDLE_IDENTIFIER; }

std::string_view BuildInfo::sourceDirectory() { return ZENTO_BUILD_SOURCE_DIR; }

bool BuildInfo::isReleaseBuild() {
#ifdef NDEBUG
    return true;
#else
    return false;
#endif
}

} // namespace platform
