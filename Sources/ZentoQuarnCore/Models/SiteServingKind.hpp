#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zentoquarn {

// How a site is served. The raw value is the stored form in `sites.json`.
enum class SiteServingKind { php, staticFiles, reverseProxy };

inline constexpr std::array<SiteServingKind, 3> allSiteServingKinds{
    SiteServingKind::php, SiteServingKind::staticFiles, SiteServingKind::reverseProxy};

std::string_view rawValue(SiteServingKind kind);
// Matches the raw value exactly, letter case included; never guesses.
std::optional<SiteServingKind> siteServingKindFromRawValue(std::string_view raw);
std::string_view displayName(SiteServingKind kind);
// The name of the system icon the interface shows beside the kind.
std::string_view symbolName(SiteServingKind kind);

} // namespace zentoquarn
