#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn::configtext {

// Small text steps shared by the configuration parsers and the importer. They
// work on bytes: every character they look for is ASCII, so UTF-8 text around
// it is never split.

inline constexpr std::string_view kBlanks = " \t";

// Removes every leading and trailing byte that is one of `characters`.
std::string_view trimCharacters(std::string_view text, std::string_view characters);

// The pieces of `text` between the separator bytes, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separators);

// The pieces of `text` between line feeds, empty pieces kept.
std::vector<std::string_view> splitLines(std::string_view text);

// Every occurrence of `from` replaced by `to`.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

std::string joined(const std::vector<std::string_view>& pieces, std::string_view separator);

} // namespace zentoquarn::configtext
