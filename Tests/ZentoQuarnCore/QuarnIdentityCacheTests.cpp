#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/QuarnIdentityCache.hpp"

#include <gtest/gtest.h>

using zentoquarn::QuarnIdentityCache;

namespace {

// Every entry may hold the same identity: the cache only orders names.
class IdentityCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new zentotest::TempDir();
        auto result =
            zentotest::runProgram("openssl", {"req", "-x509", "-new", "-nodes", "-newkey", "rsa:2048", "-keyout",
                                              (*dir_ / "key.pem").string(), "-out", (*dir_ / "cert.pem").string(),
                                              "-subj", "/CN=cache.test", "-days", "1"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        identity_ =
            new platform::TLSIdentity(*platform::TLSIdentity::fromPEMFiles(*dir_ / "key.pem", *dir_ / "cert.pem"));
    }
    static void TearDownTestSuite() {
        delete identity_;
        delete dir_;
    }

    static void storeAll(QuarnIdentityCache& cache, const std::vector<std::string>& names) {
        for (const auto& name : names) {
            cache.store(name, *identity_);
        }
    }

    static zentotest::TempDir* dir_;
    static platform::TLSIdentity* identity_;
};

zentotest::TempDir* IdentityCacheTest::dir_ = nullptr;
platform::TLSIdentity* IdentityCacheTest::identity_ = nullptr;

const std::vector<std::string> kEightNames = {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"};

} // namespace

TEST_F(IdentityCacheTest, TheLeastRecentlyUsedNameLeavesFirst) {
    QuarnIdentityCache cache(8);
    storeAll(cache, kEightNames);
    cache.store("n9", *identity_);
    EXPECT_FALSE(cache.contains("n1"));
    EXPECT_TRUE(cache.contains("n2"));
    EXPECT_EQ(cache.size(), 8u);

    QuarnIdentityCache touched(8);
    storeAll(touched, kEightNames);
    EXPECT_TRUE(touched.lookup("n1"));
    touched.store("n9", *identity_);
    EXPECT_TRUE(touched.contains("n1"));
    EXPECT_FALSE(touched.contains("n2"));
}

TEST_F(IdentityCacheTest, StoringAgainRefreshesAndRemovalForgets) {
    QuarnIdentityCache cache(8);
    storeAll(cache, kEightNames);
    cache.store("n1", *identity_);
    cache.store("n9", *identity_);
    EXPECT_TRUE(cache.contains("n1"));
    EXPECT_FALSE(cache.contains("n2"));
    EXPECT_EQ(cache.size(), 8u);

    cache.remove("n1");
    cache.remove("unknown");
    EXPECT_FALSE(cache.lookup("n1"));
    EXPECT_EQ(cache.size(), 7u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.lookup("n9"));
}
