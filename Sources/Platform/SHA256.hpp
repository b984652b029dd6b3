#pragma once

#include "Platform/Bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

using SHA256Digest = std::array<std::uint8_t, 32>;

SHA256Digest sha256(const std::uint8_t* data, std::size_t size);
inline SHA256Digest sha256(const Bytes& bytes) { return sha256(bytes.data(), bytes.size()); }

} // namespace platform
