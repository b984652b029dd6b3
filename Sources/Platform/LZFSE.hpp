#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::lzfse {

// A stream that is not valid LZFSE: the message names the offset of the block
// where decoding stopped and what was wrong there.
class DecompressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most a stream may expand to. A block whose declared size would pass it
// is refused before anything is allocated for it.
inline constexpr std::size_t maximumOutputSize = 64u * 1024u * 1024u;

// Expands an LZFSE stream: a sequence of blocks, stored ("bvx-"), LZFSE with
// plain or packed table headers ("bvx1", "bvx2") or LZVN ("bvxn"), closed by
// the end marker "bvx$". Bytes after the end marker are ignored.
//
// The input may come from files anyone could have written, so every length,
// count, state and distance is checked against what has been read and written
// before it is used. Throws DecompressionError.
std::string decompress(std::string_view compressed);

} // namespace platform::lzfse
