/*
 * Unpacks an LZFSE stream, a chain of blocks that each begin with a four-byte magic, into one
 * string. The loop in decompress checks that a block's header and payload lie inside the input,
 * reserves output for the declared size, and hands the payload to the decoder for its kind:
 * stored, LZVN or entropy-coded. The decoders append to one shared Output, so a match can copy
 * from earlier blocks. Entropy-coded blocks first turn their frequency tables into state
 * transitions, then decode their literals, then the matches that use them. Malformed data ends in
 * a DecompressionError naming the block's offset, and the partial output is dropped.
 */
#include "Platform/LZFSE.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace platform::lzfse {

namespace {

// Packs the four characters with the first in the lowest byte, the same order load32 uses, so a
// magic read from the input compares directly. The array length of 5 counts the terminating null
// of the literal.
constexpr std::uint32_t magicOf(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

constexpr std::uint32_t kEndOfStream = magicOf("bvx$");
constexpr std::uint32_t kStored = magicOf("bvx-");
constexpr std::uint32_t kLZFSEPlainTables = magicOf("bvx1");
constexpr std::uint32_t kLZFSEPackedTables = magicOf("bvx2");
constexpr std::uint32_t kLZVN = magicOf("bvxn");

// Header sizes: "bvx1" is the plain record with its two bytes of alignment
// padding at the end; "bvx2" has a fixed part, then the packed tables.
constexpr std::size_t kStoredHeaderSize = 8;
constexpr std::size_t kLZVNHeaderSize = 12;
// 50 bytes of fixed fields, 360 frequencies of two bytes each (20 + 20 + 64 + 256) and the two
// bytes of padding: 50 + 720 + 2 = 772.
constexpr std::size_t kPlainTablesHeaderSize = 772;
constexpr std::size_t kPackedTablesFixedSize = 32;

// Symbols and states of the four entropy coders.
constexpr int kLSymbols = 20;
constexpr int kMSymbols = 20;
constexpr int kDSymbols = 64;
constexpr int kLiteralSymbols = 256;
constexpr std::uint32_t kLStates = 64;
constexpr std::uint32_t kMStates = 64;
constexpr std::uint32_t kDStates = 256;
constexpr std::uint32_t kLiteralStates = 1024;

// Extra bits and base value of each L (literal run), M (match length) and D
// (match distance) symbol.
constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
// Each base is the previous base plus the span of its extra bits, so the symbols cover the values
// without gaps: symbol 16 has 2 extra bits and covers 16 to 19, symbol 17 starts at 20. The last
// one reaches 60 + 255 = 315. The M and D tables are built the same way, reaching 2359 and 262139.
constexpr std::array<std::int32_t, kLSymbols> kLBase{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                     10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::int32_t, kMSymbols> kMBase{0,  1,  2,  3,  4,  5,  6,  7,  8,   9,
                                                     10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits{
    0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
    5, 5, 6, 6, 6, 6, 7, 7, 7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
constexpr std::array<std::int32_t, kDSymbols> kDBase{
    0,     1,     2,     3,     4,     6,     8,     10,    12,    16,     20,     24,     28,
    36,    44,    52,    60,    76,    92,    108,   124,   156,   188,   220,    252,    316,
    380,   444,   508,   636,   764,   892,   1020,  1276,  1532,  1788,  2044,   2556,   3068,
    3580,  4092,  5116,  6140,  7164,  8188,  10236, 12284, 14332, 16380, 20476,  24572,  28668,
    32764, 40956, 49148, 57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

[[noreturn]] void fail(std::size_t blockOffset, const std::string& what) {
    throw DecompressionError("LZFSE block at offset " + std::to_string(blockOffset) + ": " + what);
}

std::uint32_t load32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t load16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint64_t load64(const unsigned char* at) {
    return static_cast<std::uint64_t>(load32(at)) | static_cast<std::uint64_t>(load32(at + 4)) << 32;
}

// `width` must stay below 64 for the shift to be defined; the widest field read here is 32 bits.
std::uint32_t field(std::uint64_t packed, int offset, int width) {
    return static_cast<std::uint32_t>((packed >> offset) & ((std::uint64_t{1} << width) - 1));
}

// The output so far, shared by all blocks: matches may reach back into
// earlier blocks.
class Output {
public:
    // Makes room for a block, refusing one that would pass the cap.
    void expectBlock(std::size_t blockOffset, std::uint64_t rawBytes) {
        // Written as a subtraction so that a huge declared size cannot wrap a sum. The subtraction
        // itself cannot wrap, because the decoders never write more than the size accepted here
        // and the output therefore stays within the limit.
        if (rawBytes > maximumOutputSize - bytes_.size()) {
            fail(blockOffset, "declares " + std::to_string(rawBytes) + " bytes, more than the " +
                                  std::to_string(maximumOutputSize) + "-byte limit allows");
        }
        const std::size_t needed = bytes_.size() + rawBytes;
        if (needed > bytes_.capacity()) {
            // At least doubling the capacity keeps a stream of many small blocks from reallocating
            // for each one. `needed` is already within the limit, so the cap never cuts below it.
            bytes_.reserve(std::min(std::max(needed, 2 * bytes_.capacity()), maximumOutputSize));
        }
    }

    std::size_t size() const { return bytes_.size(); }

    void appendLiterals(const unsigned char* from, std::size_t count) {
        bytes_.append(reinterpret_cast<const char*>(from), count);
    }

    // Copies `length` bytes starting `distance` back; the regions may overlap,
    // which repeats the last `distance` bytes.
    void appendMatch(std::size_t blockOffset, std::size_t distance, std::size_t length) {
        // Must come before the distance check: a literal run without a match arrives here with
        // length 0, possibly while no distance has been set yet.
        if (length == 0) {
            return;
        }
        // A distance of 0 means that a match asked for the previous distance before the block had
        // one.
        if (distance == 0 || distance > bytes_.size()) {
            fail(blockOffset, "match distance " + std::to_string(distance) + " reaches before the start of the output (" +
                                  std::to_string(bytes_.size()) + " bytes written)");
        }
        std::size_t from = bytes_.size() - distance;
        // Goes byte by byte because the source may include bytes this same loop has just written:
        // with "ab" at the end, distance 2 and length 5 append "ababa". A block copy would read
        // bytes that do not exist yet.
        for (std::size_t i = 0; i < length; ++i) {
            bytes_.push_back(bytes_[from + i]);
        }
    }

    // Moves the string out, so this is the last call to make on the object.
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// The entropy-coded streams are read backwards, from their last byte to their
// first, and each value is taken from the most significant bits still unread.
// The top `padding` bits of the last byte are unused and must be zero.
class BackwardBits {
public:
    BackwardBits(std::size_t blockOffset, const unsigned char* data, std::size_t size, int bitsField,
                 const char* stream)
        : blockOffset_(blockOffset), data_(data), remaining_(size), stream_(stream) {
        // The field is minus the number of unused bits in the last byte: -3 means that 3 bits are
        // padding and 5 carry data, and 0 means that the whole byte is used.
        if (bitsField < -7 || bitsField > 0) {
            fail(blockOffset_, std::string(stream_) + " stream has " + std::to_string(bitsField) +
                                   " final bits (expected -7 to 0)");
        }
        int padding = -bitsField;
        if (padding > 0) {
            if (remaining_ == 0) {
                fail(blockOffset_, std::string(stream_) + " stream is empty but declares padding");
            }
            unsigned last = data_[--remaining_];
            if ((last >> (8 - padding)) != 0) {
                fail(blockOffset_, std::string(stream_) + " stream has padding bits that are not zero");
            }
            // With the padding known to be zero, the byte can be taken as it is. This sets up the
            // rule pull relies on: the accumulator holds exactly `count_` unread bits and nothing
            // above them.
            accumulator_ = last;
            count_ = 8 - padding;
        }
    }

    // Tops up a byte at a time below the bits already held, then takes the value from the top. The
    // largest request is 23 bits (8 for a D state plus 15 extra), so at most 30 bits are held and
    // the 64-bit accumulator never overflows. Asking for 0 bits returns 0 and consumes nothing,
    // which happens when one symbol owns all the states.
    std::uint32_t pull(int bits) {
        while (count_ < bits) {
            if (remaining_ == 0) {
                fail(blockOffset_, std::string(stream_) + " stream ends before its last value");
            }
            accumulator_ = accumulator_ << 8 | data_[--remaining_];
            count_ += 8;
        }
        count_ -= bits;
        auto value = static_cast<std::uint32_t>(accumulator_ >> count_);
        // Clears the bits just handed out; left in place, they would show up above the next value.
        accumulator_ &= (std::uint64_t{1} << count_) - 1;
        return value;
    }

private:
    std::size_t blockOffset_;
    const unsigned char* data_;
    std::size_t remaining_;
    const char* stream_;
    std::uint64_t accumulator_ = 0;
    int count_ = 0;
};

// One state of a coder: its symbol, how many bits choose the next state, and
// the first state of that range.
struct Transition {
    std::uint8_t symbol = 0;
    std::uint8_t bits = 0;
    std::uint16_t base = 0;
};

// States are dealt out to the symbols in order, `frequency` consecutive
// states per symbol. The states of one symbol split [0, states) into ranges
// for the next state: the first ones of width 2^k, the rest of width 2^(k-1),
// where k makes states <= frequency * 2^k < 2 * states.
template <std::size_t Symbols>
std::vector<Transition> buildTransitions(std::size_t blockOffset, const std::array<std::uint16_t, Symbols>& frequencies,
                                         std::uint32_t states, const char* table) {
    std::uint32_t sum = 0;
    for (auto frequency : frequencies) {
        sum += frequency;
    }
    // The exact sum gives the table one entry per state, so a state below `states` is always a
    // valid index. It also bounds each frequency by `states`, which keeps k from going negative.
    if (sum != states) {
        fail(blockOffset, std::string(table) + " frequencies add up to " + std::to_string(sum) + ", not " +
                              std::to_string(states));
    }
    std::vector<Transition> transitions;
    transitions.reserve(states);
    const int stateWidth = std::countl_zero(states);
    for (std::size_t symbol = 0; symbol < Symbols; ++symbol) {
        const std::uint32_t frequency = frequencies[symbol];
        if (frequency == 0) {
            continue;
        }
        // For 64 states and frequency 3, k is 30 - 25 = 5 and `wide` is (128 >> 5) - 3 = 1. The
        // first state then reads 5 bits from base 96 - 64 = 32 (32 to 63), the other two read 4
        // bits from bases 0 and 16 (0 to 15 and 16 to 31). Together they cover all 64 states once.
        const int k = std::countl_zero(frequency) - stateWidth;
        const std::uint32_t wide = ((2 * states) >> k) - frequency;
        for (std::uint32_t j = 0; j < frequency; ++j) {
            Transition transition;
            transition.symbol = static_cast<std::uint8_t>(symbol);
            if (j < wide) {
                transition.bits = static_cast<std::uint8_t>(k);
                transition.base = static_cast<std::uint16_t>(((frequency + j) << k) - states);
            } else {
                // k is at least 1 here: k = 0 happens only when the symbol owns every state, and
                // then `wide` equals the frequency and this branch is not reached.
                transition.bits = static_cast<std::uint8_t>(k - 1);
                transition.base = static_cast<std::uint16_t>((j - wide) << (k - 1));
            }
            transitions.push_back(transition);
        }
    }
    return transitions;
}

// A coder for L, M or D: each symbol stands for a base value plus extra bits
// read together with the bits of the next state.
class ValueCoder {
public:
    template <std::size_t Symbols>
    ValueCoder(std::size_t blockOffset, const std::array<std::uint16_t, Symbols>& frequencies, std::uint32_t states,
               const std::array<std::uint8_t, Symbols>& extraBits, const std::array<std::int32_t, Symbols>& base,
               std::uint32_t initialState, const char* name)
        : transitions_(buildTransitions(blockOffset, frequencies, states, name)), extraBits_(extraBits.begin(), extraBits.end()),
          base_(base.begin(), base.end()), state_(initialState) {
        // Only the starting state comes from the input and needs this check. Later ones are a
        // transition's base plus its bits, which buildTransitions keeps below `states`.
        if (initialState >= states) {
            fail(blockOffset, std::string(name) + " state " + std::to_string(initialState) + " is out of range");
        }
    }

    // Returns the value of the current state and moves on to the next. One read supplies both: the
    // upper bits choose the next state, the lower `extra` bits are added to the symbol's base.
    // With 4 state bits from base 16 and L symbol 16 (base 16, 2 extra bits), reading 46 (binary
    // 101110) moves to state 16 + 11 = 27 and returns 16 + 2 = 18.
    std::uint32_t next(BackwardBits& bits) {
        const Transition& transition = transitions_[state_];
        const int extra = extraBits_[transition.symbol];
        const std::uint32_t read = bits.pull(transition.bits + extra);
        state_ = transition.base + (read >> extra);
        return static_cast<std::uint32_t>(base_[transition.symbol]) + (read & ((1u << extra) - 1));
    }

private:
    std::vector<Transition> transitions_;
    std::vector<std::uint8_t> extraBits_;
    std::vector<std::int32_t> base_;
    std::uint32_t state_;
};

// The common form of both header kinds, so that one payload decoder serves both. The counts, sizes
// and states are as declared by the input; decodeLZFSEPayload and the classes it uses check them
// before relying on them.
struct LZFSEBlock {
    std::uint32_t rawBytes = 0;
    std::uint32_t literals = 0;
    std::uint32_t matches = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    // Zero or negative: minus the number of padding bits, in the form BackwardBits expects. The
    // same holds for `lmdBits`.
    std::int32_t literalBits = 0;
    std::int32_t lmdBits = 0;
    std::array<std::uint32_t, 4> literalStates{};
    std::uint32_t lState = 0;
    std::uint32_t mState = 0;
    std::uint32_t dState = 0;
    std::array<std::uint16_t, kLSymbols> lFrequencies{};
    std::array<std::uint16_t, kMSymbols> mFrequencies{};
    std::array<std::uint16_t, kDSymbols> dFrequencies{};
    std::array<std::uint16_t, kLiteralSymbols> literalFrequencies{};

    // The tables in the order both headers store them.
    template <typename Visit> void forEachFrequency(Visit visit) {
        for (auto& f : lFrequencies) visit(f);
        for (auto& f : mFrequencies) visit(f);
        for (auto& f : dFrequencies) visit(f);
        for (auto& f : literalFrequencies) visit(f);
    }
};

// The packed tables: each frequency is a code of 2, 3, 5, 8 or 14 bits, read
// from the least significant bits up; the low five bits say which.
void readPackedFrequencies(std::size_t blockOffset, const unsigned char* from, const unsigned char* end,
                           LZFSEBlock& block) {
    // Both tables are indexed by the next five bits, and a code shorter than five bits appears
    // once for each setting of the bits above it. Binary 00 means 0, 10 means 1, 001 means 2, 101
    // means 3, and the five-bit codes ending in 011 mean 4 to 7. Entries of 8 and 14 bits have no
    // short value, since theirs follows in the stream.
    static constexpr std::array<std::uint8_t, 32> codeBits{2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                                           2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr std::array<std::uint8_t, 32> shortValue{0, 2, 1, 4, 0, 3, 1, 0, 0, 2, 1, 5, 0, 3, 1, 0,
                                                             0, 2, 1, 6, 0, 3, 1, 0, 0, 2, 1, 7, 0, 3, 1, 0};
    if (from == end) {
        // Such a table passes only for a block without literals and matches, because
        // buildTransitions rejects a sum of zero.
        return; // no tables: every frequency is zero
    }
    std::uint32_t accumulator = 0;
    int count = 0;
    block.forEachFrequency([&](std::uint16_t& frequency) {
        // Refills while a whole byte still fits in 32 bits. As long as input remains this leaves
        // at least 25 bits, more than the longest code of 14, so running short below means that
        // the input has ended.
        while (from < end && count + 8 <= 32) {
            accumulator |= static_cast<std::uint32_t>(*from++) << count;
            count += 8;
        }
        // Near the end fewer than five bits may be left; the missing ones read as zero, and the
        // length check that follows rejects a code that needs more bits than there are.
        const unsigned code = accumulator & 31;
        const int bits = codeBits[code];
        if (bits > count) {
            fail(blockOffset, "frequency tables end before their last value");
        }
        // Low bits 0111, then four bits of value: 8 to 23. The 14-bit form has low bits 1111, then
        // ten bits of value: 24 to 1047.
        if (bits == 8) {
            frequency = static_cast<std::uint16_t>(8 + ((accumulator >> 4) & 0xf));
        } else if (bits == 14) {
            frequency = static_cast<std::uint16_t>(24 + ((accumulator >> 4) & 0x3ff));
        } else {
            frequency = shortValue[code];
        }
        accumulator >>= bits;
        count -= bits;
    });
    // Up to seven leftover bits are normal, as the codes need not end on a byte boundary. Eight or
    // more mean that a whole byte was loaded but not used.
    if (count >= 8 || from != end) {
        fail(blockOffset, "frequency tables do not fill the header's declared size");
    }
}

// The caller must have made sure that kPlainTablesHeaderSize bytes are readable at `at`; nothing
// here checks the length.
LZFSEBlock readPlainTablesHeader(std::size_t blockOffset, const unsigned char* at) {
    LZFSEBlock block;
    block.rawBytes = load32(at + 4);
    const std::uint32_t payloadBytes = load32(at + 8);
    block.literals = load32(at + 12);
    block.matches = load32(at + 16);
    block.literalPayloadBytes = load32(at + 20);
    block.lmdPayloadBytes = load32(at + 24);
    block.literalBits = static_cast<std::int32_t>(load32(at + 28));
    for (int i = 0; i < 4; ++i) {
        block.literalStates[static_cast<std::size_t>(i)] = load16(at + 32 + 2 * i);
    }
    block.lmdBits = static_cast<std::int32_t>(load32(at + 40));
    block.lState = load16(at + 44);
    block.mState = load16(at + 46);
    block.dState = load16(at + 48);
    const unsigned char* table = at + 50;
    block.forEachFrequency([&](std::uint16_t& frequency) {
        frequency = load16(table);
        table += 2;
    });
    // Added in 64 bits, because two 32-bit sizes could wrap around and match by accident.
    if (static_cast<std::uint64_t>(block.literalPayloadBytes) + block.lmdPayloadBytes != payloadBytes) {
        fail(blockOffset, "payload size " + std::to_string(payloadBytes) + " is not the sum of its two streams");
    }
    return block;
}

// Needs kPackedTablesFixedSize readable bytes at `at`. `available` counts from the start of the
// block, and so does `headerSize`, which is returned to the caller because the length of the
// packed tables varies and the payload starts right after them.
LZFSEBlock readPackedTablesHeader(std::size_t blockOffset, const unsigned char* at, std::size_t available,
                                  std::size_t& headerSize) {
    LZFSEBlock block;
    block.rawBytes = load32(at + 4);
    const std::uint64_t first = load64(at + 8);
    const std::uint64_t second = load64(at + 16);
    const std::uint64_t third = load64(at + 24);
    block.literals = field(first, 0, 20);
    block.literalPayloadBytes = field(first, 20, 20);
    block.matches = field(first, 40, 20);
    // Stored with 7 added to fit three unsigned bits: a stored 7 means no padding, a stored 4
    // means 3 padding bits.
    block.literalBits = static_cast<std::int32_t>(field(first, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) {
        block.literalStates[static_cast<std::size_t>(i)] = field(second, 10 * i, 10);
    }
    block.lmdPayloadBytes = field(second, 40, 20);
    block.lmdBits = static_cast<std::int32_t>(field(second, 60, 3)) - 7;
    headerSize = field(third, 0, 32);
    block.lState = field(third, 32, 10);
    block.mState = field(third, 42, 10);
    block.dState = field(third, 52, 10);
    // Has to come before the tables are read: the lower bound keeps their end from lying before
    // their start, the upper bound keeps it inside the input. The caller's payload check also
    // relies on the upper bound.
    if (headerSize < kPackedTablesFixedSize || headerSize > available) {
        fail(blockOffset, "header size " + std::to_string(headerSize) + " does not fit the " +
                              std::to_string(available) + " bytes left");
    }
    readPackedFrequencies(blockOffset, at + kPackedTablesFixedSize, at + headerSize, block);
    return block;
}

// Literals first, decoded by four coders taking turns; then one (L, M, D)
// triple per match: L literals are copied out, then M bytes from D back (a D
// of 0 repeats the previous distance).
void decodeLZFSEPayload(std::size_t blockOffset, const LZFSEBlock& block, const unsigned char* payload, Output& out) {
    // Every match writes at least one byte and the literals are padded to
    // groups of four, so larger counts cannot belong to this block.
    if (block.matches > block.rawBytes) {
        fail(blockOffset, std::to_string(block.matches) + " matches for " + std::to_string(block.rawBytes) + " bytes");
    }
    if (block.literals > static_cast<std::uint64_t>(block.rawBytes) + 3) {
        fail(blockOffset, std::to_string(block.literals) + " literals for " + std::to_string(block.rawBytes) + " bytes");
    }

    // Rounds up to whole groups of four, so 5 literals decode as 8. The fillers never reach the
    // output, because matches are checked against `block.literals` and not against the size of
    // this buffer.
    std::vector<unsigned char> literals((block.literals + 3u) / 4u * 4u);
    if (!literals.empty()) {
        auto transitions = buildTransitions(blockOffset, block.literalFrequencies, kLiteralStates, "literal");
        auto states = block.literalStates;
        for (auto state : states) {
            if (state >= kLiteralStates) {
                fail(blockOffset, "literal state " + std::to_string(state) + " is out of range");
            }
        }
        BackwardBits bits(blockOffset, payload, block.literalPayloadBytes, block.literalBits, "literal");
        // The four coders share one bit stream, so the lanes must pull in this fixed order. The
        // stream is read backwards, yet the literals come out from first to last.
        for (std::size_t i = 0; i < literals.size(); i += 4) {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                const Transition& transition = transitions[states[lane]];
                literals[i + lane] = transition.symbol;
                states[lane] = transition.base + bits.pull(transition.bits);
            }
        }
    }

    const std::size_t blockStart = out.size();
    if (block.matches > 0) {
        ValueCoder lengths(blockOffset, block.lFrequencies, kLStates, kLExtraBits, kLBase, block.lState, "L");
        ValueCoder matchLengths(blockOffset, block.mFrequencies, kMStates, kMExtraBits, kMBase, block.mState, "M");
        ValueCoder distances(blockOffset, block.dFrequencies, kDStates, kDExtraBits, kDBase, block.dState, "D");
        // The second stream lies directly behind the literal stream and has its own padding count.
        BackwardBits bits(blockOffset, payload + block.literalPayloadBytes, block.lmdPayloadBytes, block.lmdBits,
                          "match");
        std::size_t literalAt = 0;
        // Carries over from one triple to the next but starts afresh in each block. If the first
        // triple has a D of 0 and a match to copy, appendMatch rejects it.
        std::uint32_t distance = 0;
        for (std::uint32_t match = 0; match < block.matches; ++match) {
            // L, M and D draw from the same bits, so the order of these three calls is part of the
            // format.
            const std::uint32_t l = lengths.next(bits);
            const std::uint32_t m = matchLengths.next(bits);
            if (const std::uint32_t d = distances.next(bits); d != 0) {
                distance = d;
            }
            // `literalAt` never passes `block.literals`, so the subtraction cannot wrap. Checking
            // before the copy also keeps the read inside the literal buffer.
            if (l > block.literals - literalAt) {
                fail(blockOffset, "match " + std::to_string(match) + " takes literals past the block's " +
                                      std::to_string(block.literals));
            }
            // Checked before anything is written, which keeps each block within the room that
            // expectBlock granted. The subtraction cannot wrap for the same reason.
            if (static_cast<std::uint64_t>(l) + m > block.rawBytes - (out.size() - blockStart)) {
                fail(blockOffset, "match " + std::to_string(match) + " writes past the block's " +
                                      std::to_string(block.rawBytes) + " bytes");
            }
            // Literals go first, because the match may reach back into them.
            out.appendLiterals(literals.data() + literalAt, l);
            literalAt += l;
            out.appendMatch(blockOffset, distance, m);
        }
    }
    // Catches blocks that come out too short. A block without matches writes nothing, even if it
    // has literals, so it passes only when it declares 0 bytes.
    if (out.size() - blockStart != block.rawBytes) {
        fail(blockOffset, "decodes to " + std::to_string(out.size() - blockStart) + " bytes, the header declares " +
                              std::to_string(block.rawBytes));
    }
}

// LZVN: a byte-oriented stream of opcodes, each carrying a literal run and a
// match, ending with the end-of-stream opcode.
void decodeLZVNPayload(std::size_t blockOffset, const unsigned char* payload, std::size_t size,
                       std::uint32_t rawBytes, Output& out) {
    const std::size_t blockStart = out.size();
    std::size_t at = 0;
    // Kept between opcodes, since several forms repeat the previous distance. It is 0 until an
    // opcode sets it, which appendMatch refuses for a real match.
    std::size_t distance = 0;
    auto need = [&](std::size_t bytes) {
        if (bytes > size - at) {
            fail(blockOffset, "LZVN opcode at payload byte " + std::to_string(at) + " is cut short");
        }
    };
    while (true) {
        need(1);
        const unsigned opcode = payload[at];
        std::size_t literals = 0;
        std::size_t match = 0;
        // This code and the two no-operations below also fit the LLMMM110 pattern with no
        // literals, so they must be recognised before the general forms. Payload bytes after the
        // end opcode are not read; decompress moves on by the declared payload size.
        if (opcode == 0x06) {
            break; // end of stream
        }
        if (opcode == 0x0e || opcode == 0x16) {
            ++at; // no operation
            continue;
        }
        if (opcode >= 0xf0) {
            if (opcode == 0xf0) { // 11110000 MMMMMMMM: long match, previous distance
                need(2);
                // Long lengths continue where the short form stops: 16 to 271 here, 1 to 15 in the
                // low four bits of the short form. The long and short literal runs are split in
                // the same way.
                match = payload[at + 1] + 16u;
                at += 2;
            } else { // 1111MMMM: short match, previous distance
                match = opcode & 0x0f;
                at += 1;
            }
        } else if (opcode >= 0xe0) {
            if (opcode == 0xe0) { // 11100000 LLLLLLLL: long literal run
                need(2);
                literals = payload[at + 1] + 16u;
                at += 2;
            } else { // 1110LLLL: short literal run
                literals = opcode & 0x0f;
                at += 1;
            }
        } else if (opcode >= 0xa0 && opcode < 0xc0) { // 101LLMMM DDDDDDMM DDDDDDDD: medium distance
            need(3);
            const unsigned second = payload[at + 1];
            const unsigned third = payload[at + 2];
            // The bytes AD 06 01 give 1 literal, a match of (5 << 2 | 2) + 3 = 25 and a distance
            // of 1 << 6 | 1 = 65. The 14 distance bits reach up to 16383.
            literals = (opcode >> 3) & 3;
            match = (((opcode & 7) << 2) | (second & 3)) + 3;
            distance = (third << 6) | (second >> 2);
            at += 3;
        } else if ((opcode >= 0x70 && opcode < 0x80) || (opcode >= 0xd0 && opcode < 0xe0)) {
            fail(blockOffset, "undefined LZVN opcode " + std::to_string(opcode));
        } else {
            // The ranges handled above are cut out of this general layout, so this branch must
            // stay last. It carries 0 to 3 literals and a match of 3 to 10 bytes.
            literals = opcode >> 6;
            match = ((opcode >> 3) & 7) + 3;
            switch (opcode & 7) {
            case 7: // LLMMM111 DDDDDDDD DDDDDDDD: large distance
                need(3);
                distance = payload[at + 1] | static_cast<std::size_t>(payload[at + 2]) << 8;
                at += 3;
                break;
            case 6: // LLMMM110: previous distance (without literals, these codes are undefined)
                if (literals == 0) {
                    fail(blockOffset, "undefined LZVN opcode " + std::to_string(opcode));
                }
                at += 1;
                break;
            default: // LLMMMDDD DDDDDDDD: small distance
                need(2);
                // 4A 05 means 1 literal, a match of 4 and a distance of 2 << 8 | 5 = 517. Because
                // 6 and 7 in the low bits select the other forms, the largest distance here is 5
                // << 8 | 255 = 1535.
                distance = static_cast<std::size_t>(opcode & 7) << 8 | payload[at + 1];
                at += 2;
                break;
            }
        }
        // The literals directly follow the opcode's own bytes, and `at` already points at them.
        need(literals);
        if (literals + match > rawBytes - (out.size() - blockStart)) {
            fail(blockOffset, "LZVN opcode writes past the block's " + std::to_string(rawBytes) + " bytes");
        }
        out.appendLiterals(payload + at, literals);
        at += literals;
        out.appendMatch(blockOffset, distance, match);
    }
    if (out.size() - blockStart != rawBytes) {
        fail(blockOffset, "decodes to " + std::to_string(out.size() - blockStart) + " bytes, the header declares " +
                              std::to_string(rawBytes));
    }
}

} // namespace

std::string decompress(std::string_view compressed) {
    const auto* input = reinterpret_cast<const unsigned char*>(compressed.data());
    const std::size_t size = compressed.size();
    Output out;
    std::size_t at = 0;
    auto needHeader = [&](std::size_t bytes, const char* kind) {
        if (bytes > size - at) {
            fail(at, std::string(kind) + " header is cut short");
        }
    };
    // The header must have been checked first: only then is `size - at - headerSize` sure not to
    // wrap around.
    auto needPayload = [&](std::size_t headerSize, std::uint64_t payloadSize) {
        if (payloadSize > size - at - headerSize) {
            fail(at, "payload of " + std::to_string(payloadSize) + " bytes runs past the end of the input");
        }
    };
    while (true) {
        // `at` always stands on the start of a block and never passes `size`. Empty input ends up
        // here too and is reported as missing its end marker.
        if (size - at < 4) {
            fail(at, at == size ? "the stream ends without its end marker" : "block magic is cut short");
        }
        const std::uint32_t magic = load32(input + at);
        if (magic == kEndOfStream) {
            // The end marker is the only way out without an exception. Bytes after it are not
            // looked at.
            return out.take();
        }
        if (magic == kStored) {
            needHeader(kStoredHeaderSize, "stored block");
            const std::uint32_t rawBytes = load32(input + at + 4);
            out.expectBlock(at, rawBytes);
            needPayload(kStoredHeaderSize, rawBytes);
            out.appendLiterals(input + at + kStoredHeaderSize, rawBytes);
            at += kStoredHeaderSize + rawBytes;
        } else if (magic == kLZVN) {
            needHeader(kLZVNHeaderSize, "LZVN block");
            const std::uint32_t rawBytes = load32(input + at + 4);
            const std::uint32_t payloadBytes = load32(input + at + 8);
            out.expectBlock(at, rawBytes);
            needPayload(kLZVNHeaderSize, payloadBytes);
            decodeLZVNPayload(at, input + at + kLZVNHeaderSize, payloadBytes, rawBytes, out);
            at += kLZVNHeaderSize + payloadBytes;
        } else if (magic == kLZFSEPlainTables || magic == kLZFSEPackedTables) {
            // Right for plain tables as it is; readPackedTablesHeader replaces it with the size
            // its header declares.
            std::size_t headerSize = kPlainTablesHeaderSize;
            LZFSEBlock block;
            if (magic == kLZFSEPlainTables) {
                needHeader(kPlainTablesHeaderSize, "LZFSE block");
                block = readPlainTablesHeader(at, input + at);
            } else {
                needHeader(kPackedTablesFixedSize, "LZFSE block");
                block = readPackedTablesHeader(at, input + at, size - at, headerSize);
            }
            out.expectBlock(at, block.rawBytes);
            const std::uint64_t payloadBytes = static_cast<std::uint64_t>(block.literalPayloadBytes) + block.lmdPayloadBytes;
            needPayload(headerSize, payloadBytes);
            decodeLZFSEPayload(at, block, input + at + headerSize, out);
            // Moves by the declared sizes and not by what the decoder consumed, so the next magic
            // is found even if a bit stream has unread bytes left.
            at += headerSize + payloadBytes;
        } else {
            fail(at, "unknown block magic");
        }
    }
}

} // namespace platform::lzfse
