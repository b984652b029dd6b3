#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::lzfse {

class DecompressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Expands LZFSE-compressed data. This build carries no LZFSE decoder yet, so
// every call throws DecompressionError; callers treat that like a corrupt file.
std::string decompress(std::string_view compressed);

} // namespace platform::lzfse
