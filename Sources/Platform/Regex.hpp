#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A compiled regular expression in RE2's syntax: matching takes time linear in
// the text, whatever the pattern, so outside input can be matched safely.
// Texts are UTF-8. A pattern that does not compile matches nothing.
class Regex {
public:
    struct Options {
        bool caseSensitive = true;
        // Without it "." stops at a line feed.
        bool dotMatchesNewline = false;
    };

    // The whole match first, then each group; a group that took no part in
    // the match is an empty view whose data() is null.
    using Groups = std::vector<std::string_view>;

    explicit Regex(std::string_view pattern);
    Regex(std::string_view pattern, Options options);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool ok() const;

    // The first match that starts at or after `from`. The views point into `text`.
    std::optional<Groups> find(std::string_view text, std::size_t from = 0) const;
    // Every match, left to right, none overlapping.
    std::vector<Groups> findAll(std::string_view text) const;
    // A match of the whole text.
    std::optional<Groups> matchWhole(std::string_view text) const;
    bool matchesWhole(std::string_view text) const { return matchWhole(text).has_value(); }
    bool containsMatch(std::string_view text) const { return find(text).has_value(); }
    // Every match replaced by `rewrite`, in which \0 … \9 stand for the groups.
    std::string replacingAll(std::string_view text, std::string_view rewrite) const;

    // The offset of `part` (a view into `text`) within `text`.
    static std::size_t offsetIn(std::string_view text, std::string_view part) {
        return static_cast<std::size_t>(part.data() - text.data());
    }

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace platform
