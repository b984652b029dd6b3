#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zentokit {

// A translation with numbered placeholders, compiled for matching: "Copy {0} to
// {1}" -> "{1}: {0} kopieren" turns "Copy a to b" into "b: a kopieren".
// Lengths count Unicode code points, never bytes.
struct CompiledTemplate {
    // The source split at its placeholders; one more than the placeholders.
    std::vector<std::u32string> sourceLiterals;
    std::size_t placeholderCount = 0;
    std::string targetTemplate;
    // Total characters of the literals: how specific the template is.
    std::size_t literalWeight = 0;

    // Absent when the source holds no "{0}" or fewer than two literal characters.
    static std::optional<CompiledTemplate> compile(std::string_view source, std::string_view target);

    // The translation of `text` (given as code points), or absent when the text
    // does not have the template's shape or a captured value would be empty.
    std::optional<std::string> apply(std::u32string_view text) const;
};

// The merged translations of one language: plain strings, and templates indexed
// by the first or last two or three characters of their outer literals so that
// a lookup tries only a few of them.
class LoadedLanguageCatalog {
public:
    LoadedLanguageCatalog() = default;
    // Compiles and indexes the templates; entries that do not compile are dropped.
    LoadedLanguageCatalog(std::map<std::string, std::string> strings,
                          const std::map<std::string, std::string>& templates);

    bool isEmpty() const { return strings_.empty() && byPrefix_.empty() && bySuffix_.empty(); }

    // The translation for the key, else for the English text, else the first
    // template that fits the English text (the heaviest first).
    std::optional<std::string> lookup(std::optional<std::string_view> key, std::string_view en) const;

private:
    struct TransparentHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Bucket = std::vector<CompiledTemplate>;
    using Index = std::unordered_map<std::u32string, Bucket>;

    std::optional<std::string> translation(std::string_view text) const;
    static std::optional<std::string> applyBucket(const Index& index, std::u32string_view probe,
                                                  std::u32string_view text);

    std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>> strings_;
    Index byPrefix_;
    Index bySuffix_;
};

} // namespace zentokit
