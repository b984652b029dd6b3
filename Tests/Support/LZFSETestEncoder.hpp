#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A small LZFSE writer for the tests: nothing on Debian makes LZFSE streams,
// so the decoder's round trips need an encoder of their own. It favours
// clarity over ratio: greedy matching, one block per `blockSize` bytes.
namespace zentotest::lzfse {

enum class TableHeader {
    plain,  // "bvx1": the frequency tables as 16-bit values
    packed, // "bvx2": the frequency tables as variable-length codes
};

struct EncodeOptions {
    std::size_t blockSize = 64 * 1024;
    // Successive blocks take their header kind from this list in turn.
    std::vector<TableHeader> headers{TableHeader::packed, TableHeader::plain};
    // Spread the states evenly over every symbol, used or not, instead of
    // following the counts.
    bool flatTables = false;
};

// The text as "bvx1"/"bvx2" blocks and the end marker "bvx$". Matches reach
// back across blocks; an empty text still gets one (empty) block.
std::string compress(std::string_view text, const EncodeOptions& options = {});

// Appends `value` as `bytes` little-endian bytes, for hand-assembled streams.
void appendLittleEndian(std::string& out, std::uint64_t value, int bytes);

} // namespace zentotest::lzfse
