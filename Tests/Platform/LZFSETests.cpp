#include "Platform/LZFSE.hpp"
#include "Support/LZFSETestEncoder.hpp"

#include <gtest/gtest.h>

#include <random>

using platform::lzfse::DecompressionError;
using platform::lzfse::decompress;
using zentotest::lzfse::appendLittleEndian;
using zentotest::lzfse::compress;
using zentotest::lzfse::EncodeOptions;
using zentotest::lzfse::TableHeader;

namespace {

std::string u32(std::uint32_t value) {
    std::string out;
    appendLittleEndian(out, value, 4);
    return out;
}

std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// What an LZ match appends: `length` bytes copied from `distance` back, one
// at a time so that an overlap repeats the pattern.
void copyBack(std::string& out, std::size_t distance, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(out[out.size() - distance]);
    }
}

std::string lzvnBlock(std::uint32_t rawBytes, const std::string& payload) {
    return "bvxn" + u32(rawBytes) + u32(static_cast<std::uint32_t>(payload.size())) + payload;
}

const std::string kEndOfStream = bytes({0x06, 0, 0, 0, 0, 0, 0, 0});

// An LZVN payload using every opcode family, and the text it stands for.
std::pair<std::string, std::string> everyLZVNOpcode() {
    std::string payload;
    std::string expected;
    payload += bytes({0xe5}) + "hello"; // 1110LLLL: five literals
    expected += "hello";
    payload += bytes({0xe0, 0x02}) + "abcdefghijklmnopqr"; // 11100000 LLLLLLLL: 16 + 2 literals
    expected += "abcdefghijklmnopqr";
    payload += bytes({0x48, 0x18}) + " "; // LLMMMDDD DDDDDDDD: L 1, M 3+1, D 24
    expected += " ";
    copyBack(expected, 24, 4);
    payload += bytes({0xa1, 0x73, 0x00}); // 101LLMMM DDDDDDMM DDDDDDDD: L 0, M 3+(1<<2|3), D 28
    copyBack(expected, 28, 10);
    payload += bytes({0x87, 0x28, 0x00}) + "XY"; // LLMMM111 DDDDDDDD DDDDDDDD: L 2, M 3, D 40
    expected += "XY";
    copyBack(expected, 40, 3);
    payload += bytes({0x56}) + "Z"; // LLMMM110: L 1, M 3+2, the previous distance (40)
    expected += "Z";
    copyBack(expected, 40, 5);
    payload += bytes({0xf3}); // 1111MMMM: M 3, the previous distance
    copyBack(expected, 40, 3);
    payload += bytes({0xf0, 0x00}); // 11110000 MMMMMMMM: M 16+0, the previous distance
    copyBack(expected, 40, 16);
    payload += bytes({0x0e, 0x16}); // two no-operations
    payload += bytes({0xe1}) + "x" + bytes({0x38, 0x01}); // a literal, then M 3+7 at D 1: a run
    expected += "x";
    copyBack(expected, 1, 10);
    payload += kEndOfStream; // end of stream, padded to eight bytes
    return {payload, expected};
}

} // namespace

TEST(LZFSE, StoredAndLZVNBlocksDecodeByHand) {
    // "bvx-", raw size, the bytes themselves; then the end marker.
    EXPECT_EQ(decompress("bvx-" + u32(5) + "hello" + "bvx$"), "hello");
    EXPECT_EQ(decompress("bvx$"), "");
    EXPECT_EQ(decompress("bvx$trailing bytes are ignored"), "");

    auto [payload, expected] = everyLZVNOpcode();
    ASSERT_EQ(expected.size(), 79u);
    EXPECT_EQ(decompress(lzvnBlock(79, payload) + "bvx$"), expected);

    // Several blocks in one stream: a later block's matches reach back into
    // the earlier ones (D 5 from the LZVN block copies the stored "world").
    std::string stream = "bvx-" + u32(5) + "world";
    stream += lzvnBlock(6, bytes({0xe1}) + "!" + bytes({0x10, 0x06}) + kEndOfStream); // L 0 M 3+2 D 6
    std::string encoded = compress("hello world, hello world");
    stream += encoded.substr(0, encoded.size() - 4) + "bvx-" + u32(0) + "bvx$";
    EXPECT_EQ(decompress(stream), "world!world" "hello world, hello world");
}

TEST(LZFSE, EncodedBlocksRoundTrip) {
    std::string json = "{\n  \"code\": \"de\",\n  \"strings\": {\n";
    for (int i = 0; i < 40; ++i) {
        json += "    \"Open item " + std::to_string(i) + "\": \"Eintrag " + std::to_string(i) + " \xC3\xB6" "ffnen\",\n";
    }
    json += "    \"Cancel\": \"Abbrechen\"\n  }\n}\n";
    std::string everyByte;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            everyByte.push_back(static_cast<char>(value));
        }
    }
    std::string largePack = "{\"strings\": {";
    std::mt19937 random(7);
    while (largePack.size() < 1024 * 1024) {
        largePack += "\"Key " + std::to_string(random() % 100000) + "\": \"Wert " + std::to_string(random()) + "\", ";
    }
    largePack += "\"end\": \"Ende\"}}";
    std::string longRuns = std::string(5000, 'a') + "b" + std::string(3000, 'a'); // matches past 2359 bytes
    std::string randomBytes;
    for (int i = 0; i < 2000; ++i) {
        randomBytes.push_back(static_cast<char>(random())); // literal runs past 315 bytes
    }

    const std::pair<const char*, std::string> texts[] = {
        {"empty", ""},          {"one byte", "x"},           {"repetitive JSON", json},
        {"all 256 bytes", everyByte}, {"1 MiB pack", largePack}, {"long runs", longRuns},
        {"random bytes", randomBytes},
    };
    EncodeOptions packedOnly;
    packedOnly.headers = {TableHeader::packed};
    EncodeOptions plainFlatSmallBlocks;
    plainFlatSmallBlocks.headers = {TableHeader::plain};
    plainFlatSmallBlocks.flatTables = true;
    plainFlatSmallBlocks.blockSize = 1000;
    for (const auto& [name, text] : texts) {
        for (const auto& options : {EncodeOptions{}, packedOnly, plainFlatSmallBlocks}) {
            auto encoded = compress(text, options);
            std::string decoded;
            ASSERT_NO_THROW(decoded = decompress(encoded)) << name;
            EXPECT_TRUE(decoded == text) << name << ": " << decoded.size() << " bytes, expected " << text.size();
        }
    }
    EXPECT_LT(compress(largePack).size(), largePack.size() / 2); // the matches and tables are really used
}

TEST(LZFSE, DamagedStreamsThrowNamingTheBlock) {
    auto [lzvnPayload, lzvnText] = everyLZVNOpcode();
    const std::string tables = compress("tables tables tables", {.headers = {TableHeader::plain}});
    const std::string packed = compress("packed packed packed");
    const std::string plainBlock = tables.substr(0, tables.size() - 4);
    const std::string packedBlock = packed.substr(0, packed.size() - 4);
    const std::string valid = "bvx-" + u32(3) + "abc" + lzvnBlock(79, lzvnPayload) + plainBlock + packedBlock + "bvx$";
    ASSERT_NO_THROW(decompress(valid));

    // Cut at every offset: a block or the end marker is always missing.
    for (std::size_t cut = 0; cut < valid.size(); ++cut) {
        EXPECT_THROW(decompress(valid.substr(0, cut)), DecompressionError) << "cut at " << cut;
    }

    auto withByte = [](std::string stream, std::size_t at, unsigned value) {
        stream[at] = static_cast<char>(value);
        return stream;
    };
    auto with16 = [](std::string stream, std::size_t at, unsigned value) {
        stream[at] = static_cast<char>(value & 0xff);
        stream[at + 1] = static_cast<char>(value >> 8);
        return stream;
    };
    const std::string cap = u32(static_cast<std::uint32_t>(platform::lzfse::maximumOutputSize));
    const std::string overCap = u32(static_cast<std::uint32_t>(platform::lzfse::maximumOutputSize + 1));
    const std::uint64_t packedThird = [&] {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(packed[24 + static_cast<std::size_t>(i)]);
        return value;
    }();
    auto packedWithThird = [&](std::uint64_t third) {
        std::string stream = packed;
        for (int i = 0; i < 8; ++i) stream[24 + static_cast<std::size_t>(i)] = static_cast<char>(third >> (8 * i));
        return stream;
    };

    const std::pair<const char*, std::string> damaged[] = {
        {"empty input", ""},
        {"bad magic", "bvxZ" + u32(0) + "bvx$"},
        {"no end marker", "bvx-" + u32(1) + "a"},
        {"stored block over the cap", "bvx-" + overCap + "bvx$"},
        {"LZVN block over the cap", "bvxn" + overCap + u32(8) + kEndOfStream + "bvx$"},
        {"second block passes the cap", "bvx-" + u32(1) + "a" + "bvx-" + cap + "bvx$"},
        {"LZFSE block over the cap", withByte(withByte(packed, 7, 0x04), 4, 0x01)},
        {"match before the start", lzvnBlock(3, bytes({0x00, 0x05}) + kEndOfStream) + "bvx$"},
        {"previous distance before any", lzvnBlock(3, bytes({0xf3}) + kEndOfStream) + "bvx$"},
        {"match distance zero", lzvnBlock(4, bytes({0xe1}) + "a" + bytes({0x00, 0x00}) + kEndOfStream) + "bvx$"},
        {"undefined opcode 0x70", lzvnBlock(1, bytes({0x70}) + kEndOfStream) + "bvx$"},
        {"undefined opcode 0xd5", lzvnBlock(1, bytes({0xd5}) + kEndOfStream) + "bvx$"},
        {"undefined opcode 0x1e", lzvnBlock(1, bytes({0x1e}) + kEndOfStream) + "bvx$"},
        {"LZVN without end opcode", lzvnBlock(1, bytes({0xe1}) + "a") + "bvx$"},
        {"LZVN literals past payload", lzvnBlock(5, bytes({0xe5}) + "ab") + "bvx$"},
        {"LZVN shorter than declared", lzvnBlock(2, bytes({0xe1}) + "a" + kEndOfStream) + "bvx$"},
        {"LZVN longer than declared", lzvnBlock(1, bytes({0xe2}) + "ab" + kEndOfStream) + "bvx$"},
        {"table counts off by one", with16(tables, 50, static_cast<unsigned char>(tables[50]) + 1u)},
        {"L state out of range", with16(tables, 44, 64)},
        {"D state out of range", with16(tables, 48, 256)},
        {"literal state out of range", with16(tables, 32, 1024)},
        {"final bits out of range", withByte(tables, 28, 3)},
        {"more matches than bytes", withByte(tables, 19, 0x10)},
        {"packed header size too large", packedWithThird(packedThird + 0x1000)},
        {"packed header size too small", packedWithThird((packedThird & ~0xffffffffull) | 31)},
        {"packed M state out of range", packedWithThird(packedThird | (std::uint64_t{1000} << 42))},
        {"payload past the input", "bvx-" + u32(10) + "short" + "bvx$"},
    };
    for (const auto& [name, stream] : damaged) {
        try {
            decompress(stream);
            ADD_FAILURE() << name << ": no error";
        } catch (const DecompressionError& error) {
            EXPECT_NE(std::string(error.what()).find("LZFSE block at offset"), std::string::npos)
                << name << ": " << error.what();
        }
    }
}

TEST(LZFSE, FlippedBitsNeverCrash) {
    // Each single-bit change either still decodes or throws; the sanitizers
    // watch every read and write on the way.
    const std::string valid = compress("{\"Cancel\": \"Abbrechen\", \"Cancel all\": \"Alle abbrechen\"}");
    const std::string plain = compress("Open Open Open files", {.headers = {TableHeader::plain}});
    auto [lzvnPayload, lzvnText] = everyLZVNOpcode();
    for (const std::string& original : {valid, plain, lzvnBlock(79, lzvnPayload) + "bvx$"}) {
        for (std::size_t at = 0; at < original.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string stream = original;
                stream[at] = static_cast<char>(stream[at] ^ (1 << bit));
                try {
                    decompress(stream);
                } catch (const DecompressionError&) {
                }
            }
        }
    }
}
