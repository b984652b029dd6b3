/*
 * Looks up command kinds in one compile-time table that is expanded from the same macro list as
 * the enum, so a kind's numeric value is also its row index. Names, styles and the JSON form come
 * from that table, while the target application is worked out from the leading lowercase letters
 * of the name. Adding a kind means updating the count in the header and the assertions below it.
 */
#include "ZentoKit/System/ZentoSuiteCommandKind.hpp"

#include <nlohmann/json.hpp>

namespace zentokit {

namespace {

using Style = ZentoSuiteCommandExecutionStyle;
constexpr Style H = Style::headlessFeature;
constexpr Style O = Style::overlayOrMiniUI;
constexpr Style U = Style::openUI;

struct KindRow {
    ZentoSuiteCommandKind kind;
    std::string_view name;
    Style style;
};

// A list longer than the count fails to compile here, while a shorter one would leave zero-filled
// rows at the end; the assertion on the last kind rules that out.
constexpr std::array<KindRow, zentoSuiteCommandKindCount> kKinds{{
#define ZENTO_SUITE_COMMAND_KIND_ROW(name, style) {ZentoSuiteCommandKind::name, #name, style},
    ZENTO_SUITE_COMMAND_KINDS(ZENTO_SUITE_COMMAND_KIND_ROW)
#undef ZENTO_SUITE_COMMAND_KIND_ROW
}};

constexpr std::size_t countOf(Style style) {
    std::size_t count = 0;
    for (const KindRow& row : kKinds) count += row.style == style ? 1 : 0;
    return count;
}
static_assert(static_cast<std::size_t>(ZentoSuiteCommandKind::vordaOpenToday) + 1 == zentoSuiteCommandKindCount);
// The three styles must add up to the whole table: 75 + 14 + 50 = 139. Changing a kind's style
// moves one from one number to another.
static_assert(countOf(H) == 75 && countOf(O) == 14 && countOf(U) == 50);

// The index is not range-checked, so the kind must be a real enumerator, not a number cast from
// outside.
const KindRow& row(ZentoSuiteCommandKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// The order must follow the enum, since both directions of the conversion use the position as the
// value.
constexpr std::array<std::string_view, 3> kStyleNames{"headlessFeature", "overlayOrMiniUI", "openUI"};

} // namespace

std::string_view rawValue(ZentoSuiteCommandExecutionStyle style) {
    return kStyleNames[static_cast<std::size_t>(style)];
}

std::optional<ZentoSuiteCommandExecutionStyle> zentoSuiteCommandExecutionStyleFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kStyleNames.size(); ++i) {
        if (kStyleNames[i] == raw) return static_cast<ZentoSuiteCommandExecutionStyle>(i);
    }
    return std::nullopt;
}

const std::array<ZentoSuiteCommandKind, zentoSuiteCommandKindCount>& allZentoSuiteCommandKinds() {
    // Built on the first call and shared afterwards; initialising a function-local static is
    // thread-safe.
    static const auto all = [] {
        std::array<ZentoSuiteCommandKind, zentoSuiteCommandKindCount> kinds{};
        for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kKinds[i].kind;
        return kinds;
    }();
    return all;
}

std::string_view rawValue(ZentoSuiteCommandKind kind) { return row(kind).name; }

std::optional<ZentoSuiteCommandKind> zentoSuiteCommandKindFromRawValue(std::string_view raw) {
    for (const KindRow& candidate : kKinds) {
        if (candidate.name == raw) return candidate.kind;
    }
    return std::nullopt;
}

ZentoSuiteCommandExecutionStyle executionStyle(ZentoSuiteCommandKind kind) { return row(kind).style; }

bool isHeadlessFeature(ZentoSuiteCommandKind kind) { return executionStyle(kind) == H; }

ZentoSuiteApp targetApplication(ZentoSuiteCommandKind kind) {
    const std::string_view name = rawValue(kind);
    // Stops at the first character outside a to z: "merloThawAll" gives "merlo", and the key to
    // look for is then "zentomerlo".
    std::size_t end = 0;
    while (end < name.size() && name[end] >= 'a' && name[end] <= 'z') ++end;
    const std::string key = "zento" + std::string(name.substr(0, end));
    for (ZentoSuiteApp app : allZentoSuiteApps()) {
        if (lowercasedKey(app) == key) return app;
    }
    // Every kind's prefix names an application; the tables are checked by tests.
    return ZentoSuiteApp::zentoQuarn;
}

void to_json(nlohmann::json& json, ZentoSuiteCommandKind kind) { json = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& json, ZentoSuiteCommandKind& kind) {
    // A value that is not a string already throws inside get; an unknown name is rejected just
    // below.
    const auto parsed = zentoSuiteCommandKindFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "not a suite command kind: " + json.get<std::string>(), &json);
    }
    kind = *parsed;
}

} // namespace zentokit
