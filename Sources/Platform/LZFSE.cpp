#include "Platform/LZFSE.hpp"

namespace platform::lzfse {

std::string decompress(std::string_view) {
    throw DecompressionError("LZFSE decompression is not available in this build");
}

} // namespace platform::lzfse
