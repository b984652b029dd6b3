#include "Support/TestSupport.hpp"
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

TEST(ProductIdentity, ProductFolderSitsInTheApplicationSupportFolder) {
    zentotest::ScopedEnvironment environment({{"HOME", "/home/someone"}, {"XDG_DATA_HOME", std::nullopt}});
    EXPECT_EQ(ProductIdentity::productFolder(), "/home/someone/.local/share/Kelvane/ZentoQuarn");
    zentotest::ScopedEnvironment data({{"XDG_DATA_HOME", std::string("/data")}});
    EXPECT_EQ(ProductIdentity::productFolder(), "/data/Kelvane/ZentoQuarn");
}
