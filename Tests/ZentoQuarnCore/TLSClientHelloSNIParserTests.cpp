#include "ZentoQuarnCore/Engine/TLSClientHelloSNIParser.hpp"

#include "Platform/Bytes.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/HexBytes.hpp"

#include <gtest/gtest.h>

using platform::Bytes;
using HelloParser = zentoquarn::TLSClientHelloSNIParser;

namespace {

// A ClientHello written by `openssl s_client -servername ...` and captured off the wire.
Bytes fixture(const std::string& name) {
    return zentotest::bytesFromHex(zentotest::readFile(std::string(ZENTO_TESTS_DIR) + "/ZentoQuarnCore/Fixtures/" + name));
}

void append16(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes extension(std::uint16_t type, const Bytes& data) {
    Bytes out;
    append16(out, type);
    append16(out, data.size());
    return concat({out, data});
}

struct NameEntry {
    std::uint8_t type;
    std::string name;
};

Bytes serverNameData(const std::vector<NameEntry>& entries) {
    Bytes list;
    for (const auto& entry : entries) {
        list.push_back(entry.type);
        append16(list, entry.name.size());
        list.insert(list.end(), entry.name.begin(), entry.name.end());
    }
    Bytes data;
    append16(data, list.size());
    return concat({data, list});
}

Bytes serverName(const std::vector<NameEntry>& entries) { return extension(0, serverNameData(entries)); }

// A TLS 1.2-shaped ClientHello with a 32-byte session id around `extensions`;
// `claimedLength` overrides the extensions block's declared length.
Bytes clientHello(const Bytes& extensions, std::optional<std::size_t> claimedLength = std::nullopt) {
    Bytes body = {0x03, 0x03};
    body.insert(body.end(), 32, 0xAB); // random
    body.push_back(32);                // session id
    body.insert(body.end(), 32, 0xCD);
    append16(body, 4);                 // two cipher suites
    body.insert(body.end(), {0x13, 0x01, 0x13, 0x02});
    body.insert(body.end(), {0x01, 0x00}); // null compression
    append16(body, claimedLength.value_or(extensions.size()));
    body = concat({body, extensions});
    Bytes handshake = {0x01, 0x00};
    append16(handshake, body.size());
    handshake = concat({handshake, body});
    Bytes record = {0x16, 0x03, 0x01};
    append16(record, handshake.size());
    return concat({record, handshake});
}

} // namespace

TEST(TLSClientHello, RecordLength) {
    EXPECT_EQ(HelloParser::expectedRecordLength(Bytes{0x16, 0x03, 0x01, 0x02}), std::nullopt);
    EXPECT_EQ(HelloParser::expectedRecordLength(Bytes{0x16, 0x03, 0x01, 0x02, 0x00}), 517u);
    EXPECT_EQ(HelloParser::expectedRecordLength(Bytes{0x17, 0x03, 0x01, 0x02, 0x00}), std::nullopt);
}

TEST(TLSClientHello, OpenSSLClientHellos) {
    struct Case {
        std::string file;
        std::string host;
    };
    for (const auto& c : std::vector<Case>{{"clienthello-openssl-tls13.hex", "blog.shop.test"},
                                           {"clienthello-openssl-tls12.hex", "legacy.test"}}) {
        SCOPED_TRACE(c.file);
        const Bytes hello = fixture(c.file);
        EXPECT_EQ(HelloParser::expectedRecordLength(hello), hello.size());
        EXPECT_EQ(HelloParser::extractServerName(hello), c.host);

        // Every truncation is read safely: it answers the name only while the
        // whole server_name extension is still there.
        for (std::size_t length = 0; length < hello.size(); ++length) {
            const Bytes prefix(hello.begin(), hello.begin() + static_cast<std::ptrdiff_t>(length));
            const auto name = HelloParser::extractServerName(prefix);
            if (length < 44) {
                EXPECT_FALSE(name) << length;
            }
            if (name) {
                EXPECT_EQ(*name, c.host) << length;
            }
        }
    }
}

TEST(TLSClientHello, HandBuiltHellos) {
    const Bytes other = extension(0x000b, {0x01, 0x00}); // ec_point_formats
    struct Case {
        std::string name;
        Bytes hello;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases = {
        {"no server_name", clientHello(other), std::nullopt},
        {"after another extension", clientHello(concat({other, serverName({{0, "Shop.TEST"}})})), "shop.test"},
        {"trailing dot kept", clientHello(serverName({{0, "shop.test."}})), "shop.test."},
        {"other name type first", clientHello(serverName({{1, "ignored"}, {0, "second.test"}})), "second.test"},
        {"non-ASCII name skipped", clientHello(serverName({{0, "caf\xC3\xA9.test"}})), std::nullopt},
        {"empty name skipped", clientHello(serverName({{0, ""}, {0, "next.test"}})), "next.test"},
        {"later server_name extension answers",
         clientHello(concat({serverName({{1, "x"}}), serverName({{0, "late.test"}})})), "late.test"},
        {"server_name data shorter than 2 bytes", clientHello(concat({extension(0, {0x00}), serverName({{0, "a.test"}})})),
         std::nullopt},
        {"extension runs past the block", clientHello(concat({other, Bytes{0x00, 0x10, 0x00, 0x40, 0x00}})), std::nullopt},
        {"extensions block claims more than is there", clientHello(serverName({{0, "cut.test"}}), 4000), "cut.test"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelloParser::extractServerName(c.hello), c.host) << c.name;
    }
}

TEST(TLSClientHello, HostileLengthsAnswerNothing) {
    Bytes hello = clientHello(serverName({{0, "shop.test"}}));

    Bytes notClientHello = hello;
    notClientHello[5] = 2;
    EXPECT_EQ(HelloParser::extractServerName(notClientHello), std::nullopt);

    Bytes notHandshake = hello;
    notHandshake[0] = 0x17;
    EXPECT_EQ(HelloParser::extractServerName(notHandshake), std::nullopt);

    Bytes hugeSessionID = hello;
    hugeSessionID[43] = 0xFF;
    EXPECT_EQ(HelloParser::extractServerName(hugeSessionID), std::nullopt);

    Bytes hugeCipherList = hello;
    hugeCipherList[44 + 32] = 0xFF;
    EXPECT_EQ(HelloParser::extractServerName(hugeCipherList), std::nullopt);

    // The name's own length runs past its list: this list is abandoned.
    Bytes nameTooLong = clientHello(serverName({{0, "shop.test"}}));
    const std::size_t nameLengthOffset = nameTooLong.size() - std::string("shop.test").size() - 2;
    nameTooLong[nameLengthOffset + 1] = 0x7F;
    EXPECT_EQ(HelloParser::extractServerName(nameTooLong), std::nullopt);

    EXPECT_EQ(HelloParser::extractServerName(Bytes(43, 0x16)), std::nullopt);
    EXPECT_EQ(HelloParser::extractServerName(Bytes{}), std::nullopt);
}
