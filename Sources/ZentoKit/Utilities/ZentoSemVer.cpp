#include "ZentoKit/Utilities/ZentoSemVer.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace zentokit {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Whether `to` exceeds `from` by two or more, without overflowing.
bool exceedsByTwoOrMore(std::int64_t to, std::int64_t from) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(to, from, &difference)) {
        return to > from;
    }
    return difference >= 2;
}

std::int64_t incremented(const ZentoSemVer& version, std::int64_t value, ZentoVersionBumpKind kind) {
    if (value == kMax) {
        throw ZentoSemVerError::overflow(version.description(), kind);
    }
    return value + 1;
}

ZentoSemVer unclamped(std::int64_t major, std::int64_t minor, std::int64_t patch) {
    ZentoSemVer version;
    version.major = major;
    version.minor = minor;
    version.patch = patch;
    return version;
}

} // namespace

std::string_view rawValue(ZentoVersionBumpKind kind) {
    switch (kind) {
    case ZentoVersionBumpKind::build: return "build";
    case ZentoVersionBumpKind::patch: return "patch";
    case ZentoVersionBumpKind::minor: return "minor";
    case ZentoVersionBumpKind::major: return "major";
    }
    return "build";
}

std::optional<ZentoVersionBumpKind> versionBumpKindFromRawValue(std::string_view raw) {
    for (auto kind : kAllVersionBumpKinds) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, ZentoVersionBumpKind kind) { json = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& json, ZentoVersionBumpKind& kind) {
    auto parsed = versionBumpKindFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown version bump kind", &json);
    }
    kind = *parsed;
}

ZentoSemVerError::ZentoSemVerError(Kind kind, std::string description, std::string text, std::string from,
                                   std::string to, std::optional<ZentoVersionBumpKind> bumpKind)
    : std::runtime_error(std::move(description)), kind_(kind), text_(std::move(text)), from_(std::move(from)),
      to_(std::move(to)), bumpKind_(bumpKind) {}

ZentoSemVerError ZentoSemVerError::invalidFormat(std::string text) {
    std::string description = "Invalid SemVer 2.0.0 string: '" + text + "' (expected MAJOR.MINOR.PATCH).";
    return {Kind::invalidFormat, std::move(description), std::move(text), {}, {}, std::nullopt};
}

ZentoSemVerError ZentoSemVerError::downgradeNotAllowed(std::string from, std::string to) {
    std::string description = "Version downgrade blocked: " + from + " -> " + to + ".";
    return {Kind::downgradeNotAllowed, std::move(description), {}, std::move(from), std::move(to), std::nullopt};
}

ZentoSemVerError ZentoSemVerError::multiStepJumpBlocked(std::string from, std::string to) {
    std::string description = "Multi-step version jump blocked by Kelvane policy: " + from + " -> " + to +
                              ". Only +1 increments are permitted.";
    return {Kind::multiStepJumpBlocked, std::move(description), {}, std::move(from), std::move(to), std::nullopt};
}

ZentoSemVerError ZentoSemVerError::unexpectedBumpKind(ZentoVersionBumpKind expected, std::string from,
                                                      std::string to) {
    std::string description = "Transition " + from + " -> " + to + " does not match requested '" +
                              std::string(rawValue(expected)) + "' bump.";
    return {Kind::unexpectedBumpKind, std::move(description), {}, std::move(from), std::move(to), expected};
}

ZentoSemVerError ZentoSemVerError::overflow(std::string from, ZentoVersionBumpKind kind) {
    std::string description =
        "Version bump overflow: " + from + " cannot take a '" + std::string(rawValue(kind)) + "' bump.";
    return {Kind::overflow, std::move(description), {}, std::move(from), {}, kind};
}

ZentoSemVer::ZentoSemVer(std::int64_t majorPart, std::int64_t minorPart, std::int64_t patchPart)
    : major(majorPart < 0 ? 0 : majorPart), minor(minorPart < 0 ? 0 : minorPart),
      patch(patchPart < 0 ? 0 : patchPart) {}

std::optional<ZentoSemVer> ZentoSemVer::parsing(std::string_view text) {
    std::string cleaned = platform::trimmed(text);
    if (!cleaned.empty() && (cleaned.front() == 'v' || cleaned.front() == 'V')) {
        cleaned.erase(0, 1);
    }
    auto pieces = platform::split(cleaned, ".");
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    std::int64_t numbers[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = platform::parseIntegerAllowingPlus<std::int64_t>(pieces[i]);
        if (!value || *value < 0) {
            return std::nullopt;
        }
        numbers[i] = *value;
    }
    return ZentoSemVer(numbers[0], numbers[1], numbers[2]);
}

ZentoSemVer ZentoSemVer::parse(std::string_view text) {
    if (auto version = parsing(text)) {
        return *version;
    }
    throw ZentoSemVerError::invalidFormat(std::string(text));
}

ZentoSemVer ZentoSemVer::bumped(ZentoVersionBumpKind kind) const {
    switch (kind) {
    case ZentoVersionBumpKind::build: return *this;
    case ZentoVersionBumpKind::patch: return unclamped(major, minor, incremented(*this, patch, kind));
    case ZentoVersionBumpKind::minor: return unclamped(major, incremented(*this, minor, kind), 0);
    case ZentoVersionBumpKind::major: return unclamped(incremented(*this, major, kind), 0, 0);
    }
    return *this;
}

void ZentoSemVer::validateTransition(const ZentoSemVer& from, const ZentoSemVer& to, ZentoVersionBumpKind kind) {
    if (to < from) {
        throw ZentoSemVerError::downgradeNotAllowed(from.description(), to.description());
    }
    std::optional<ZentoSemVer> expected;
    try {
        expected = from.bumped(kind);
    } catch (const ZentoSemVerError&) {
        // No version lies past the largest one, so nothing can match the bump.
    }
    if (expected && *expected == to) {
        return;
    }
    const bool multiStep = exceedsByTwoOrMore(to.major, from.major) ||
                           (to.major == from.major && exceedsByTwoOrMore(to.minor, from.minor)) ||
                           (to.major == from.major && to.minor == from.minor &&
                            exceedsByTwoOrMore(to.patch, from.patch));
    if (multiStep) {
        throw ZentoSemVerError::multiStepJumpBlocked(from.description(), to.description());
    }
    throw ZentoSemVerError::unexpectedBumpKind(kind, from.description(), to.description());
}

std::string ZentoSemVer::description() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

void to_json(nlohmann::json& json, const ZentoSemVer& version) {
    json = nlohmann::json{{"major", version.major}, {"minor", version.minor}, {"patch", version.patch}};
}

void from_json(const nlohmann::json& json, ZentoSemVer& version) {
    // Stored numbers are taken as they stand: no clamping on the way in.
    version = unclamped(json.at("major").get<std::int64_t>(), json.at("minor").get<std::int64_t>(),
                        json.at("patch").get<std::int64_t>());
}

} // namespace zentokit
