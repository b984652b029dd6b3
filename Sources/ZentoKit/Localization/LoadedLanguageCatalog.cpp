#include "ZentoKit/Localization/LoadedLanguageCatalog.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace zentokit {

namespace {

constexpr std::size_t kMinimumLiteralWeight = 2;
// Index keys and lookup probes are two or three characters long.
constexpr std::size_t kShortProbe = 2;
constexpr std::size_t kLongProbe = 3;

// Appended, not "{" + a temporary: GCC 12 warns falsely of an overlapping copy there.
std::string placeholder(std::size_t index) { return std::string("{").append(std::to_string(index)).append("}"); }

// Reads "{n}" at `at` (n written without leading zeros); the index and the
// length of the placeholder, or absent.
std::optional<std::pair<std::size_t, std::size_t>> placeholderAt(std::string_view text, std::size_t at) {
    std::size_t digits = at + 1;
    std::size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    if (end == digits || end >= text.size() || text[end] != '}' || (text[digits] == '0' && end - digits > 1) ||
        end - digits > 9) {
        return std::nullopt;
    }
    return std::pair{*platform::parseInteger<std::size_t>(text.substr(digits, end - digits)), end + 1 - at};
}

} // namespace

std::optional<CompiledTemplate> CompiledTemplate::compile(std::string_view source, std::string_view target) {
    CompiledTemplate compiled;
    std::size_t position = 0;
    while (true) {
        auto marker = placeholder(compiled.placeholderCount);
        auto found = source.find(marker, position);
        if (found == std::string_view::npos) {
            break;
        }
        compiled.sourceLiterals.push_back(platform::decodeUTF8(source.substr(position, found - position)));
        ++compiled.placeholderCount;
        position = found + marker.size();
    }
    if (compiled.placeholderCount == 0) {
        return std::nullopt;
    }
    compiled.sourceLiterals.push_back(platform::decodeUTF8(source.substr(position)));
    for (const auto& literal : compiled.sourceLiterals) {
        compiled.literalWeight += literal.size();
    }
    if (compiled.literalWeight < kMinimumLiteralWeight) {
        return std::nullopt;
    }
    compiled.targetTemplate = std::string(target);
    return compiled;
}

std::optional<std::string> CompiledTemplate::apply(std::u32string_view text) const {
    const auto& first = sourceLiterals.front();
    const auto& last = sourceLiterals.back();
    if (text.size() < literalWeight || !text.starts_with(first) || !text.ends_with(last) ||
        text.size() < first.size() + last.size()) {
        return std::nullopt;
    }
    const std::size_t end = text.size() - last.size();
    std::vector<std::u32string_view> captures;
    std::size_t position = first.size();
    for (std::size_t i = 1; i + 1 < sourceLiterals.size(); ++i) {
        const auto& literal = sourceLiterals[i];
        if (literal.empty()) {
            return std::nullopt;
        }
        auto found = text.substr(0, end).find(literal, position);
        if (found == std::u32string_view::npos || found == position) {
            return std::nullopt;
        }
        captures.push_back(text.substr(position, found - position));
        position = found + literal.size();
    }
    if (position >= end) {
        return std::nullopt;
    }
    captures.push_back(text.substr(position, end - position));

    // One pass over the target, so that a captured value that itself looks like
    // a placeholder is never substituted again.
    std::string result;
    std::size_t at = 0;
    while (at < targetTemplate.size()) {
        if (targetTemplate[at] == '{') {
            auto marker = placeholderAt(targetTemplate, at);
            if (marker && marker->first < captures.size()) {
                result += platform::encodeUTF8(captures[marker->first]);
                at += marker->second;
                continue;
            }
        }
        result += targetTemplate[at++];
    }
    return result;
}

LoadedLanguageCatalog::LoadedLanguageCatalog(std::map<std::string, std::string> strings,
                                             const std::map<std::string, std::string>& templates) {
    for (auto& [key, value] : strings) {
        strings_.emplace(key, std::move(value));
    }
    for (const auto& [source, target] : templates) {
        auto compiled = CompiledTemplate::compile(source, target);
        if (!compiled) {
            continue;
        }
        const auto& first = compiled->sourceLiterals.front();
        const auto& last = compiled->sourceLiterals.back();
        if (first.size() >= kShortProbe) {
            byPrefix_[first.substr(0, kLongProbe)].push_back(std::move(*compiled));
        } else if (last.size() >= kShortProbe) {
            bySuffix_[last.substr(last.size() - std::min(last.size(), kLongProbe))].push_back(std::move(*compiled));
        }
    }
    for (auto* index : {&byPrefix_, &bySuffix_}) {
        for (auto& [probe, bucket] : *index) {
            std::stable_sort(bucket.begin(), bucket.end(), [](const auto& a, const auto& b) {
                return a.literalWeight > b.literalWeight;
            });
        }
    }
}

std::optional<std::string> LoadedLanguageCatalog::translation(std::string_view text) const {
    auto it = strings_.find(text);
    if (it == strings_.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> LoadedLanguageCatalog::applyBucket(const Index& index, std::u32string_view probe,
                                                              std::u32string_view text) {
    auto it = index.find(std::u32string(probe));
    if (it == index.end()) {
        return std::nullopt;
    }
    for (const auto& compiled : it->second) {
        if (auto result = compiled.apply(text)) {
            return result;
        }
    }
    return std::nullopt;
}

std::optional<std::string> LoadedLanguageCatalog::lookup(std::optional<std::string_view> key,
                                                         std::string_view en) const {
    if (key) {
        if (auto found = translation(*key)) {
            return found;
        }
    }
    if (auto found = translation(en)) {
        return found;
    }
    if (byPrefix_.empty() && bySuffix_.empty()) {
        return std::nullopt;
    }
    const std::u32string text = platform::decodeUTF8(en);
    if (text.size() <= kShortProbe) {
        return std::nullopt;
    }
    const std::u32string_view view(text);
    for (auto [index, probe] : {std::pair{&byPrefix_, view.substr(0, kLongProbe)},
                                std::pair{&byPrefix_, view.substr(0, kShortProbe)},
                                std::pair{&bySuffix_, view.substr(view.size() - kLongProbe)},
                                std::pair{&bySuffix_, view.substr(view.size() - kShortProbe)}}) {
        if (auto result = applyBucket(*index, probe, view)) {
            return result;
        }
    }
    return std::nullopt;
}

} // namespace zentokit
