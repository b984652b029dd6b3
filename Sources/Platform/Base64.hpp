#pragma once

#include "Platform/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes standard Base64 (with "=" padding), skipping every character outside
// its alphabet, such as the line breaks of a PEM body. Absent when what is left
// is not valid Base64.
std::optional<Bytes> decodeBase64IgnoringUnknownCharacters(std::string_view text);

// Decodes standard Base64 with "=" padding and nothing else: any character
// outside the alphabet, white space included, makes the text not Base64.
std::optional<Bytes> decodeBase64(std::string_view text);

// Standard Base64: RFC 4648 alphabet, "=" filling the last group, no line breaks.
std::string encodeBase64(const Bytes& bytes);

} // namespace platform
