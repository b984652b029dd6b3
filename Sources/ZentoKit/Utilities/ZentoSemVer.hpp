#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

enum class ZentoVersionBumpKind { build, patch, minor, major };

inline constexpr ZentoVersionBumpKind kAllVersionBumpKinds[] = {
    ZentoVersionBumpKind::build, ZentoVersionBumpKind::patch, ZentoVersionBumpKind::minor,
    ZentoVersionBumpKind::major};

std::string_view rawValue(ZentoVersionBumpKind kind);
std::optional<ZentoVersionBumpKind> versionBumpKindFromRawValue(std::string_view raw);

void to_json(nlohmann::json& json, ZentoVersionBumpKind kind);
void from_json(const nlohmann::json& json, ZentoVersionBumpKind& kind);

// Why a version string or a release transition was rejected. English only.
class ZentoSemVerError : public std::runtime_error {
public:
    enum class Kind { invalidFormat, downgradeNotAllowed, multiStepJumpBlocked, unexpectedBumpKind, overflow };

    static ZentoSemVerError invalidFormat(std::string text);
    static ZentoSemVerError downgradeNotAllowed(std::string from, std::string to);
    static ZentoSemVerError multiStepJumpBlocked(std::string from, std::string to);
    static ZentoSemVerError unexpectedBumpKind(ZentoVersionBumpKind expected, std::string from, std::string to);
    // A bump that would go past the largest representable number.
    static ZentoSemVerError overflow(std::string from, ZentoVersionBumpKind kind);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    std::optional<ZentoVersionBumpKind> bumpKind() const { return bumpKind_; }

    bool operator==(const ZentoSemVerError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && from_ == other.from_ && to_ == other.to_ &&
               bumpKind_ == other.bumpKind_;
    }

private:
    ZentoSemVerError(Kind kind, std::string description, std::string text, std::string from, std::string to,
                     std::optional<ZentoVersionBumpKind> bumpKind);

    Kind kind_;
    std::string text_;
    std::string from_;
    std::string to_;
    std::optional<ZentoVersionBumpKind> bumpKind_;
};

// A strict MAJOR.MINOR.PATCH number, ordered lexicographically.
struct ZentoSemVer {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    ZentoSemVer() = default;
    // Negative arguments become 0.
    ZentoSemVer(std::int64_t majorPart, std::int64_t minorPart, std::int64_t patchPart);

    // Absent unless the text is exactly three non-negative decimal numbers
    // (after trimming and one optional leading "v"/"V").
    static std::optional<ZentoSemVer> parsing(std::string_view text);
    // As `parsing`, but throws invalidFormat with the text as passed.
    static ZentoSemVer parse(std::string_view text);

    // The next version for a kind of increment; throws overflow instead of wrapping.
    ZentoSemVer bumped(ZentoVersionBumpKind kind) const;

    // Accepts only the single-step increment named by `kind`.
    static void validateTransition(const ZentoSemVer& from, const ZentoSemVer& to, ZentoVersionBumpKind kind);

    std::string description() const;

    auto operator<=>(const ZentoSemVer&) const = default;
};

void to_json(nlohmann::json& json, const ZentoSemVer& version);
void from_json(const nlohmann::json& json, ZentoSemVer& version);

} // namespace zentokit

template <> struct std::hash<zentokit::ZentoSemVer> {
    std::size_t operator()(const zentokit::ZentoSemVer& v) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(v.major);
        h = h * 31 + std::hash<std::int64_t>{}(v.minor);
        return h * 31 + std::hash<std::int64_t>{}(v.patch);
    }
};
