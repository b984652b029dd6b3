/*
 * Runs searches on RE2 and returns the matches as views into the caller's text, which must outlive
 * them. The searches check ok() first, then ask for one piece per group plus one for the whole
 * match; findAll is built on find.
 */
#include "Platform/Regex.hpp"

#include <re2/re2.h>

namespace platform {

struct Regex::Compiled {
    Compiled(std::string_view pattern, const RE2::Options& options)
        : expression(re2::StringPiece(pattern.data(), pattern.size()), options) {}
    RE2 expression;
};

namespace {

RE2::Options re2Options(const Regex::Options& options) {
    RE2::Options converted;
    // A bad pattern is reported through ok() instead of the log.
    converted.set_log_errors(false);
    converted.set_case_sensitive(options.caseSensitive);
    converted.set_dot_nl(options.dotMatchesNewline);
    return converted;
}

Regex::Groups viewsOf(const re2::StringPiece* pieces, int count) {
    Regex::Groups groups;
    groups.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The pointer is passed on even when null, which tells a group that took no part from one
        // that matched an empty string.
        groups.emplace_back(pieces[i].data(), pieces[i].size());
    }
    return groups;
}

} // namespace

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options)
    : compiled_(std::make_unique<Compiled>(pattern, re2Options(options))) {}

// Defined here, where Compiled is complete, because unique_ptr must be able to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// The pointer is null after a move, so a moved-from Regex matches nothing.
bool Regex::ok() const { return compiled_ && compiled_->expression.ok(); }

std::optional<Regex::Groups> Regex::find(std::string_view text, std::size_t from) const {
    if (!ok() || from > text.size()) {
        return std::nullopt;
    }
    const RE2& expression = compiled_->expression;
    const int count = expression.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(count));
    // The whole text is passed with a start offset, not a cut one, so ^ and word boundaries still
    // take account of what lies before it.
    if (!expression.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED,
                          pieces.data(), count)) {
        return std::nullopt;
    }
    return viewsOf(pieces.data(), count);
}

std::vector<Regex::Groups> Regex::findAll(std::string_view text) const {
    std::vector<Groups> matches;
    std::size_t from = 0;
    // With a* on "baa" this gives an empty match at 0, "aa" at 1 and an empty match at 3; from is
    // then 4, past the end, and find returns nothing.
    while (auto match = find(text, from)) {
        const std::size_t end = offsetIn(text, (*match)[0]) + (*match)[0].size();
        // An empty match moves on by one byte, so the search always ends.
        from = (*match)[0].empty() ? end + 1 : end;
        matches.push_back(std::move(*match));
    }
    return matches;
}

std::optional<Regex::Groups> Regex::matchWhole(std::string_view text) const {
    if (!ok()) {
        return std::nullopt;
    }
    const RE2& expression = compiled_->expression;
    const int count = expression.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(count));
    // Anchoring is part of the search itself, so a|ab matches all of "ab", where find would settle
    // for "a".
    if (!expression.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH,
                          pieces.data(), count)) {
        return std::nullopt;
    }
    return viewsOf(pieces.data(), count);
}

std::string Regex::replacingAll(std::string_view text, std::string_view rewrite) const {
    std::string result(text);
    if (ok()) {
        RE2::GlobalReplace(&result, compiled_->expression, re2::StringPiece(rewrite.data(), rewrite.size()));
    }
    return result;
}

} // namespace platform
