#pragma once

#include "Platform/Bytes.hpp"

#include <cstddef>
#include <optional>

namespace platform {

// Cryptographically random bytes from OpenSSL, else from the kernel
// (getrandom); absent when neither source answers.
std::optional<Bytes> secureRandomBytes(std::size_t count);

} // namespace platform
