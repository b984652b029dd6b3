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

TEST(Base64, StrictDecodingRefusesAnythingOutsideTheAlphabet) {
    EXPECT_EQ(platform::decodeBase64("aGVsbG8="), platform::bytesFromString("hello"));
    EXPECT_EQ(platform::decodeBase64(""), platform::Bytes{});
    for (const char* text : {"aGVs bG8=", "aGVs\nbG8=", "aGVsbG8", "aG=sbG8=", "aGVsbG8=!"}) {
        EXPECT_FALSE(platform::decodeBase64(text)) << text;
    }
}
