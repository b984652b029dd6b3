#pragma once

#include "Platform/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes standard Base64 with "=" padding and nothing else: any character
// outside the alphabet, white space included, makes the text not Base64.
std::optional<Bytes> decodeBase64(std::string_view text);

// Standard Base64 with "=" padding, on one line.
std::string encodeBase64(const Bytes& bytes);

} // namespace platform
