#pragma once

#include "ZentoQuarnCore/Models/SiteServingKind.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zentoquarn {

// What kind of project a folder holds. The raw value is the stored form in
// `sites.json`.
enum class DetectedFramework { laravel, symfony, wordpress, nextjs, vite, nuxt, astro, python, go, staticHTML, genericPHP };

inline constexpr std::array<DetectedFramework, 11> allDetectedFrameworks{
    DetectedFramework::laravel, DetectedFramework::symfony,   DetectedFramework::wordpress,
    DetectedFramework::nextjs,  DetectedFramework::vite,      DetectedFramework::nuxt,
    DetectedFramework::astro,   DetectedFramework::python,    DetectedFramework::go,
    DetectedFramework::staticHTML, DetectedFramework::genericPHP};

std::string_view rawValue(DetectedFramework framework);
// Matches the raw value exactly, letter case included; never guesses.
std::optional<DetectedFramework> detectedFrameworkFromRawValue(std::string_view raw);
std::string_view displayName(DetectedFramework framework);
std::string_view symbolName(DetectedFramework framework);
// What host applications offer for a new site of this framework; the detector
// decides a detected site's serving by its own rules.
SiteServingKind defaultServingKind(DetectedFramework framework);
// The port of the framework's own development server, for the proxied ones.
std::optional<std::int64_t> defaultProxyPort(DetectedFramework framework);

} // namespace zentoquarn
