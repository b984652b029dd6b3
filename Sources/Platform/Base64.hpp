#pragma once

#include "Platform/Bytes.hpp"

#include <optional>
#include <string_view>

namespace platform {

// Decodes standard Base64 (with "=" padding), skipping every character outside
// its alphabet, such as the line breaks of a PEM body. Absent when what is left
// is not valid Base64.
std::optional<Bytes> decodeBase64IgnoringUnknownCharacters(std::string_view text);

} // namespace platform
