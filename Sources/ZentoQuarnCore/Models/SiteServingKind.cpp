/*
 * Gives each serving kind its stored text, display name and symbol name from one table. The
 * forward lookups index it by the enum's value, and the reverse lookup walks the kinds comparing
 * raw texts.
 */
#include "ZentoQuarnCore/Models/SiteServingKind.hpp"

namespace zentoquarn {

namespace {

struct KindText {
    std::string_view raw;
    std::string_view display;
    std::string_view symbol;
};

// Row order must follow the enum's numeric values, because texts uses them as an unchecked index;
// swapped rows would give kinds each other's texts.
constexpr std::array<KindText, 3> kServingKindTexts{{
    {"php", "PHP", "chevron.left.forwardslash.chevron.right"},
    {"staticFiles", "Static / SPA", "doc.richtext"},
    {"reverseProxy", "Reverse Proxy", "arrow.triangle.branch"},
}};

const KindText& texts(SiteServingKind kind) { return kServingKindTexts[static_cast<std::size_t>(kind)]; }

} // namespace

std::string_view rawValue(SiteServingKind kind) { return texts(kind).raw; }

std::optional<SiteServingKind> siteServingKindFromRawValue(std::string_view raw) {
    for (SiteServingKind kind : allSiteServingKinds) {
        // The match is exact: "PHP" is a display name and finds nothing, "php" does.
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view displayName(SiteServingKind kind) { return texts(kind).display; }

std::string_view symbolName(SiteServingKind kind) { return texts(kind).symbol; }

} // namespace zentoquarn
