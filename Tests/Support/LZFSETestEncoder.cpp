/*
 * Compresses text into an LZFSE stream with selectable header forms and table shapes. `compress`
 * cuts the text into blocks and finds repeats through a hash table, turning each block into
 * literals plus triples of literal run, match length and distance. `encodeBlock` counts the
 * symbols, scales the counts into state tables with `normalize`, and codes both streams from the
 * last item to the first, because the decoder reads them from the top down. The coder states left
 * at the end go into the header as the decoder's starting states.
 */
#include "Support/LZFSETestEncoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace zentotest::lzfse {

namespace {

constexpr std::uint32_t kLStates = 64;
constexpr std::uint32_t kMStates = 64;
constexpr std::uint32_t kDStates = 256;
constexpr std::uint32_t kLiteralStates = 1024;
// These limits follow from the last table entries: 60 + 2^8 - 1 = 315, 312 + 2^11 - 1 = 2359, and
// for distances 229372 + 2^15 - 1 = 262139.
constexpr std::uint32_t kMaxL = 315;
constexpr std::uint32_t kMaxM = 2359;
constexpr std::size_t kMaxDistance = 262139;

const std::vector<std::uint8_t> kLExtra{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
const std::vector<std::uint32_t> kLBase{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
const std::vector<std::uint8_t> kMExtra{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
const std::vector<std::uint32_t> kMBase{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

// D symbols come in fours with the same number of extra bits: 0,0,0,0,1,1,1,1,...,15.
std::vector<std::uint8_t> dExtra() {
    std::vector<std::uint8_t> extra(64);
    for (std::size_t s = 0; s < 64; ++s) {
        extra[s] = static_cast<std::uint8_t>(s / 4);
    }
    return extra;
}
std::vector<std::uint32_t> dBase(const std::vector<std::uint8_t>& extra) {
    std::vector<std::uint32_t> base(64);
    // Each base starts right after the range of the symbol before it, without gaps: 0, 1, 2, 3, 4,
    // 6, 8, 10, 12, 16 and so on.
    for (std::size_t s = 1; s < 64; ++s) {
        base[s] = base[s - 1] + (1u << extra[s - 1]);
    }
    return base;
}
const std::vector<std::uint8_t> kDExtra = dExtra();
const std::vector<std::uint32_t> kDBase = dBase(kDExtra);

struct Symbol {
    std::uint32_t symbol;
    std::uint32_t extra;
};

Symbol symbolFor(std::uint32_t value, const std::vector<std::uint8_t>& extraBits, const std::vector<std::uint32_t>& base) {
    // Scans from the top for the largest base not above the value. An L of 25 gives symbol 17
    // (base 20, three extra bits) with extra 5; 316 is 256 above the last base, too much for eight
    // bits, and throws.
    for (std::size_t s = base.size(); s-- > 0;) {
        if (value >= base[s]) {
            if (value - base[s] >= (1u << extraBits[s])) {
                throw std::logic_error("value out of range");
            }
            return {static_cast<std::uint32_t>(s), value - base[s]};
        }
    }
    throw std::logic_error("value out of range");
}

// Writes bit fields from the least significant end up; the decoder reads
// them back from the top down, so fields are written in reverse order of use.
class BitWriter {
public:
    void put(std::uint32_t value, int bits) {
        // `value` is not masked, so it must fit in `bits` or it would spill into later fields.
        // Fewer than eight bits stay pending between calls, which leaves room for a 32-bit field.
        accumulator_ |= static_cast<std::uint64_t>(value) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<char>(accumulator_ & 0xff));
            accumulator_ >>= 8;
            count_ -= 8;
        }
    }
    // The bytes and the (zero or negative) count of unused top bits.
    std::string finish(int& finalBits) {
        finalBits = 0;
        if (count_ > 0) {
            // Three pending bits give -5: the last byte is stored with its top five bits unused.
            finalBits = count_ - 8;
            bytes_.push_back(static_cast<char>(accumulator_ & 0xff));
            accumulator_ = 0;
            count_ = 0;
        }
        return bytes_;
    }

private:
    std::string bytes_;
    std::uint64_t accumulator_ = 0;
    int count_ = 0;
};

std::vector<std::uint16_t> normalize(const std::vector<std::uint64_t>& counts, std::uint32_t states, bool flat) {
    std::vector<std::uint16_t> frequencies(counts.size(), 0);
    std::uint64_t total = 0;
    for (auto count : counts) {
        total += count;
    }
    if (total == 0) {
        return frequencies;
    }
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (flat) {
            frequencies[s] = static_cast<std::uint16_t>(states / counts.size());
        } else if (counts[s] > 0) {
            // A symbol that occurs keeps at least one state, because Coder::encode throws for a
            // symbol with none.
            frequencies[s] = static_cast<std::uint16_t>(std::max<std::uint64_t>(1, counts[s] * states / total));
        }
    }
    auto sum = [&] {
        std::uint32_t value = 0;
        for (auto f : frequencies) value += f;
        return value;
    };
    // Rounding can leave the sum off, and this loop corrects it one step at a time. Counts 1, 1, 1
    // over 64 states give 21 each, 63 in all, and the first becomes 22. A flat table of 20 symbols
    // starts at 3 each, 60 in all, and symbols 4, 3, 2 and 1 get one more in turn.
    for (std::uint32_t current = sum(); current != states; current = sum()) {
        auto largest = std::max_element(frequencies.begin(), frequencies.end());
        if (current > states) {
            --*largest;
        } else if (flat) {
            ++frequencies[(states - current) % frequencies.size()];
        } else {
            ++*largest;
        }
    }
    return frequencies;
}

// The encoding side of one coder: the decoder's state `next` after a symbol
// comes from the state that holds the symbol plus the bits written here.
class Coder {
public:
    Coder(std::vector<std::uint16_t> frequencies, std::uint32_t states)
        : frequencies_(std::move(frequencies)), states_(states), first_(frequencies_.size(), 0) {
        // Each symbol owns a run of consecutive states, as long as its frequency, starting at
        // first_[symbol].
        std::uint32_t at = 0;
        for (std::size_t s = 0; s < frequencies_.size(); ++s) {
            first_[s] = at;
            at += frequencies_[s];
        }
    }

    const std::vector<std::uint16_t>& frequencies() const { return frequencies_; }

    // Turns `state` (the decoder's state after this symbol) into the state
    // before it, returning the bits that lead from one to the other.
    void encode(std::uint32_t& state, std::uint32_t symbol, std::uint32_t& bits, int& bitCount) const {
        const std::uint32_t f = frequencies_.at(symbol);
        if (f == 0) {
            throw std::logic_error("symbol without states");
        }
        // The symbol's first `wide` states read k bits and the rest k - 1, which together reach
        // every next state. With 64 states and f 3, k is 5 and wide is 1: state 40 gives j 0 and
        // the value 8 in five bits, state 20 gives j 2 and the value 4 in four bits.
        const int k = std::countl_zero(f) - std::countl_zero(states_);
        const std::uint32_t wide = ((2 * states_) >> k) - f;
        std::uint32_t j;
        // For a power-of-two f this bound is 0, so the branch using k - 1 is not taken, even when
        // k is 0.
        if (state >= (f << k) - states_) {
            j = ((state + states_) >> k) - f;
            bitCount = k;
            bits = state - (((f + j) << k) - states_);
        } else {
            j = wide + (state >> (k - 1));
            bitCount = k - 1;
            bits = state & ((1u << (k - 1)) - 1);
        }
        state = first_[symbol] + j;
    }

private:
    std::vector<std::uint16_t> frequencies_;
    std::uint32_t states_;
    std::vector<std::uint32_t> first_;
};

struct Triple {
    std::uint32_t l, m, d; // d 0: the previous distance
};

struct Block {
    std::vector<std::uint8_t> literals;
    std::vector<Triple> triples;
};

// The low bits of a code tell its length, so codes can follow one another without separators. The
// value 10 becomes 7 | 2 << 4 = 39 in eight bits; the longest form holds 24 to 1047, enough for
// one literal owning all 1024 states.
void appendFrequencyCode(BitWriter& writer, std::uint32_t value) {
    if (value == 0) {
        writer.put(0, 2);
    } else if (value == 1) {
        writer.put(2, 2);
    } else if (value == 2) {
        writer.put(1, 3);
    } else if (value == 3) {
        writer.put(5, 3);
    } else if (value < 8) {
        writer.put(3 + 8 * (value - 4), 5);
    } else if (value < 24) {
        writer.put(7 | (value - 8) << 4, 8);
    } else {
        writer.put(15 | (value - 24) << 4, 14);
    }
}

std::string encodeBlock(const Block& block, std::uint32_t rawBytes, TableHeader header, bool flat) {
    // Literals, padded to groups of four for the four interleaved coders.
    std::vector<std::uint8_t> literals = block.literals;
    while (literals.size() % 4 != 0) {
        literals.push_back(0);
    }
    std::vector<std::uint64_t> literalCounts(256, 0);
    for (auto byte : literals) {
        ++literalCounts[byte];
    }
    Coder literalCoder(normalize(literalCounts, kLiteralStates, flat && !literals.empty()), kLiteralStates);
    // Encoding starts at state 0, where the decoder will end. The padding zeros are counted and
    // coded like real literals.
    std::array<std::uint32_t, 4> literalStates{};
    std::string literalStream;
    int literalBits = 0;
    if (!literals.empty()) {
        BitWriter writer;
        writer.put(0, 32); // slack below the first value, as readers that load whole words expect
        writer.put(0, 32);
        for (std::size_t i = literals.size(); i > 0;) {
            i -= 4;
            for (std::size_t lane = 4; lane-- > 0;) {
                std::uint32_t bits;
                int count;
                literalCoder.encode(literalStates[lane], literals[i + lane], bits, count);
                writer.put(bits, count);
            }
        }
        literalStream = writer.finish(literalBits);
    }

    std::vector<std::uint64_t> lCounts(20, 0), mCounts(20, 0), dCounts(64, 0);
    std::vector<std::array<Symbol, 3>> symbols;
    for (const auto& triple : block.triples) {
        std::array<Symbol, 3> three{symbolFor(triple.l, kLExtra, kLBase), symbolFor(triple.m, kMExtra, kMBase),
                                    symbolFor(triple.d, kDExtra, kDBase)};
        ++lCounts[three[0].symbol];
        ++mCounts[three[1].symbol];
        ++dCounts[three[2].symbol];
        symbols.push_back(three);
    }
    const bool anyTriples = !symbols.empty();
    Coder lCoder(normalize(lCounts, kLStates, flat && anyTriples), kLStates);
    Coder mCoder(normalize(mCounts, kMStates, flat && anyTriples), kMStates);
    Coder dCoder(normalize(dCounts, kDStates, flat && anyTriples), kDStates);
    std::uint32_t lState = 0, mState = 0, dState = 0;
    std::string lmdStream;
    int lmdBits = 0;
    if (anyTriples) {
        BitWriter writer;
        writer.put(0, 32);
        writer.put(0, 32);
        auto put = [&](const Coder& coder, std::uint32_t& state, const Symbol& symbol,
                       const std::vector<std::uint8_t>& extra) {
            std::uint32_t bits;
            int count;
            coder.encode(state, symbol.symbol, bits, count);
            const int extraCount = extra[symbol.symbol];
            // State bits sit above the extra bits, so the decoder, reading downwards, gets the
            // state bits first.
            writer.put(bits << extraCount | symbol.extra, count + extraCount);
        };
        // Writing D, M, L from the last triple back lets the decoder read L, M, D from the first
        // triple on.
        for (std::size_t i = symbols.size(); i-- > 0;) {
            put(dCoder, dState, symbols[i][2], kDExtra);
            put(mCoder, mState, symbols[i][1], kMExtra);
            put(lCoder, lState, symbols[i][0], kLExtra);
        }
        lmdStream = writer.finish(lmdBits);
    }

    std::vector<std::uint16_t> tables;
    for (const Coder* coder : {&lCoder, &mCoder, &dCoder, &literalCoder}) {
        tables.insert(tables.end(), coder->frequencies().begin(), coder->frequencies().end());
    }

    std::string out;
    if (header == TableHeader::plain) {
        out += "bvx1";
        appendLittleEndian(out, rawBytes, 4);
        appendLittleEndian(out, literalStream.size() + lmdStream.size(), 4);
        appendLittleEndian(out, literals.size(), 4);
        appendLittleEndian(out, symbols.size(), 4);
        appendLittleEndian(out, literalStream.size(), 4);
        appendLittleEndian(out, lmdStream.size(), 4);
        appendLittleEndian(out, static_cast<std::uint32_t>(literalBits), 4);
        for (auto state : literalStates) {
            appendLittleEndian(out, state, 2);
        }
        appendLittleEndian(out, static_cast<std::uint32_t>(lmdBits), 4);
        appendLittleEndian(out, lState, 2);
        appendLittleEndian(out, mState, 2);
        appendLittleEndian(out, dState, 2);
        for (auto f : tables) {
            appendLittleEndian(out, f, 2);
        }
        appendLittleEndian(out, 0, 2); // alignment padding of the header record
    } else {
        BitWriter packed;
        for (auto f : tables) {
            appendFrequencyCode(packed, f);
        }
        int unused;
        std::string codes = packed.finish(unused);
        // Counts and sizes get 20 bits each and are not masked, so they must stay below 2^20 or
        // they would run into the next field; this limits the block size. The unused-bit counts
        // run from -7 to 0, and adding 7 makes them fit three bits.
        const std::uint64_t first = literals.size() | std::uint64_t{literalStream.size()} << 20 |
                                    std::uint64_t{symbols.size()} << 40 |
                                    static_cast<std::uint64_t>(literalBits + 7) << 60;
        const std::uint64_t second = literalStates[0] | std::uint64_t{literalStates[1]} << 10 |
                                     std::uint64_t{literalStates[2]} << 20 | std::uint64_t{literalStates[3]} << 30 |
                                     std::uint64_t{lmdStream.size()} << 40 |
                                     static_cast<std::uint64_t>(lmdBits + 7) << 60;
        // The 32 is the fixed part of the header: magic, raw size and three 8-byte words, 4 + 4 +
        // 24.
        const std::uint64_t third = (32 + codes.size()) | std::uint64_t{lState} << 32 | std::uint64_t{mState} << 42 |
                                    std::uint64_t{dState} << 52;
        out += "bvx2";
        appendLittleEndian(out, rawBytes, 4);
        appendLittleEndian(out, first, 8);
        appendLittleEndian(out, second, 8);
        appendLittleEndian(out, third, 8);
        out += codes;
    }
    return out + literalStream + lmdStream;
}

// The caller must make sure that four bytes exist at `at`; memcpy allows any alignment.
std::uint32_t load32(std::string_view text, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, text.data() + at, 4);
    return value;
}

} // namespace

void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// `options.blockSize` must be at least 1, or `start` would never advance, and `options.headers`
// must not be empty, since it is indexed modulo its size.
std::string compress(std::string_view text, const EncodeOptions& options) {
    // Holds the latest position entered for each hash slot and outlives the blocks, so a match can
    // reach back into an earlier block.
    std::vector<std::int64_t> lastSeen(1 << 16, -1);
    auto hash = [&](std::size_t at) { return (load32(text, at) * 2654435761u) >> 16; };
    std::string out;
    std::size_t blockIndex = 0;
    std::size_t start = 0;
    // The body runs once even for empty text, giving one block of zero raw bytes before the end
    // marker.
    do {
        const std::size_t end = std::min(text.size(), start + options.blockSize);
        Block block;
        // Starts each block at 0, a distance no match has, so the block's first match writes its
        // distance out.
        std::uint32_t previous = 0;
        auto emit = [&](std::size_t literalFrom, std::size_t literalTo, std::uint32_t length, std::uint32_t distance) {
            block.literals.insert(block.literals.end(), text.begin() + static_cast<std::ptrdiff_t>(literalFrom),
                                  text.begin() + static_cast<std::ptrdiff_t>(literalTo));
            auto run = static_cast<std::uint32_t>(literalTo - literalFrom);
            // Runs too long for one L symbol are split: 700 literals become 315, 315 and 70, the
            // first two with no match.
            while (run > kMaxL) {
                block.triples.push_back({kMaxL, 0, 0});
                run -= kMaxL;
            }
            std::uint32_t first = std::min(length, kMaxM);
            block.triples.push_back({run, first, length == 0 || distance == previous ? 0 : distance});
            if (length > 0) {
                previous = distance;
            }
            // A match of 5000 becomes 2359, 2359 and 282; the later pieces use d 0 to repeat the
            // distance just set.
            for (length -= first; length > 0; length -= first) {
                first = std::min(length, kMaxM);
                block.triples.push_back({0, first, 0});
            }
        };
        std::size_t literalStart = start;
        std::size_t at = start;
        while (at + 4 <= end) {
            const auto slot = hash(at);
            const std::int64_t candidate = lastSeen[slot];
            lastSeen[slot] = static_cast<std::int64_t>(at);
            // Different contents can share a slot, so the four bytes themselves are compared too.
            if (candidate >= 0 && at - static_cast<std::size_t>(candidate) <= kMaxDistance &&
                load32(text, static_cast<std::size_t>(candidate)) == load32(text, at)) {
                const auto from = static_cast<std::size_t>(candidate);
                std::size_t length = 4;
                // The source may overlap the bytes being matched: eight equal letters give one
                // literal and a match of 7 at distance 1.
                while (at + length < end && text[from + length] == text[at + length]) {
                    ++length;
                }
                emit(literalStart, at, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(at - from));
                at += length;
                literalStart = at;
            } else {
                ++at;
            }
        }
        // Carries what no match covered, including a tail too short to hash; a block that ends on
        // a match adds nothing.
        if (literalStart < end) {
            emit(literalStart, end, 0, 0);
        }
        const auto& headers = options.headers;
        // Header forms rotate by block number, so one stream can mix them.
        out += encodeBlock(block, static_cast<std::uint32_t>(end - start), headers[blockIndex % headers.size()],
                           options.flatTables);
        ++blockIndex;
        start = end;
    } while (start < text.size());
    return out + "bvx$";
}

} // namespace zentotest::lzfse
