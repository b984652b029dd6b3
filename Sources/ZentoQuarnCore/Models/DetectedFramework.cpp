/*
 * Answers questions about a framework from one constant table, with one row per enumerator.
 * Lookups by enumerator index the table directly, while parsing a raw value tries each listed
 * framework in turn. The returned views point at string literals, so they stay valid for the whole
 * run.
 */
#include "ZentoQuarnCore/Models/DetectedFramework.hpp"

namespace zentoquarn {

namespace {

struct FrameworkFacts {
    std::string_view raw;
    std::string_view display;
    std::string_view symbol;
    SiteServingKind servingKind;
    std::int64_t proxyPort; // 0: served without a proxy
};

using enum SiteServingKind;

// Row order must match the enumerators' declaration order, because the enumerator's number is the
// index. A new framework needs its row at the same position, and an entry in
// `allDetectedFrameworks` or its raw value won't parse.
constexpr std::array<FrameworkFacts, 11> kFacts{{
    {"laravel", "Laravel", "flame.fill", php, 0},
    {"symfony", "Symfony", "cube.transparent", php, 0},
    {"wordpress", "WordPress", "globe", php, 0},
    {"nextjs", "Next.js", "n.square.fill", reverseProxy, 3000},
    {"vite", "Vite", "bolt.fill", reverseProxy, 5173},
    {"nuxt", "Nuxt", "leaf.fill", reverseProxy, 3000},
    {"astro", "Astro", "sparkles", reverseProxy, 4321},
    {"python", "Python", "terminal.fill", reverseProxy, 8000},
    {"go", "Go", "hare.fill", reverseProxy, 8081},
    {"staticHTML", "Static HTML", "doc.text.fill", staticFiles, 0},
    {"genericPHP", "PHP", "chevron.left.forwardslash.chevron.right", php, 0},
}};

// The index is unchecked, so a value cast from an arbitrary integer would read outside the table.
const FrameworkFacts& facts(DetectedFramework framework) { return kFacts[static_cast<std::size_t>(framework)]; }

} // namespace

std::string_view rawValue(DetectedFramework framework) { return facts(framework).raw; }

std::optional<DetectedFramework> detectedFrameworkFromRawValue(std::string_view raw) {
    for (DetectedFramework framework : allDetectedFrameworks) {
        if (rawValue(framework) == raw) {
            return framework;
        }
    }
    return std::nullopt;
}

std::string_view displayName(DetectedFramework framework) { return facts(framework).display; }

std::string_view symbolName(DetectedFramework framework) { return facts(framework).symbol; }

SiteServingKind defaultServingKind(DetectedFramework framework) { return facts(framework).servingKind; }

// Turns the table's 0 into nullopt: `vite` gives 5173, `laravel` gives no port.
std::optional<std::int64_t> defaultProxyPort(DetectedFramework framework) {
    const std::int64_t port = facts(framework).proxyPort;
    return port == 0 ? std::nullopt : std::optional<std::int64_t>(port);
}

} // namespace zentoquarn
