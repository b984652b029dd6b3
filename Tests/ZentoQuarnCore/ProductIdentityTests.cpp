#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include <gtest/gtest.h>

using zentoquarn::ProductIdentity;

TEST(ProductIdentity, LowercaseNameAndPrefixAgreeWithTheProductName) {
    std::string lower(ProductIdentity::productName);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(lower, ProductIdentity::commandName);
    EXPECT_EQ(std::string("com.kelvane.") + lower + ".", ProductIdentity::reverseDNSPrefix);
}
