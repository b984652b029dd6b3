#include "Platform/Base64.hpp"
#include "Platform/IPAddress.hpp"

#include <gtest/gtest.h>

TEST(IPAddress, AcceptsOnlyAddressTexts) {
    for (const char* address : {"127.0.0.1", "::1", "0:0:0:0:0:0:0:1", "fe80::1", "::ffff:10.0.0.1"}) {
        EXPECT_TRUE(platform::isIPAddress(address)) << address;
    }
    for (const char* other : {"", "[::1]", "127.0.0.1:80", "1.2.3", "256.1.1.1", "shop.test", "::1%lo"}) {
        EXPECT_FALSE(platform::isIPAddress(other)) << other;
    }
    EXPECT_FALSE(platform::isIPAddress(std::string_view("127.0.0.1\0", 10)));
}

TEST(Base64, SkipsCharactersOutsideTheAlphabet) {
    struct Case {
        std::string text;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVs\r\nbG8=\n", "hello"},
        {" a G V s b G 8 h ", "hello!"},
        {"aGk=", "hi"},
        {"", ""},
        {"aGVsbG8", std::nullopt},
        {"aG=sbG8=", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = platform::decodeBase64IgnoringUnknownCharacters(c.text);
        if (c.decoded) {
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(platform::stringFromBytes(*decoded), *c.decoded) << c.text;
        } else {
            EXPECT_FALSE(decoded) << c.text;
        }
    }
}

TEST(Base64, StrictDecodingRefusesAnythingOutsideTheAlphabet) {
    EXPECT_EQ(platform::decodeBase64("aGVsbG8="), platform::bytesFromString("hello"));
    EXPECT_EQ(platform::decodeBase64(""), platform::Bytes{});
    for (const char* text : {"aGVs bG8=", "aGVs\nbG8=", "aGVsbG8", "aG=sbG8=", "aGVsbG8=!"}) {
        EXPECT_FALSE(platform::decodeBase64(text)) << text;
    }
}
