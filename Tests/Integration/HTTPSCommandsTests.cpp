#include "SiteCommandFixture.hpp"

using HTTPSCommands = SiteCommandFixture;

TEST_F(HTTPSCommands, SecureByNameAliasFolderOrAll) {
    auto shop = makeProject("shop");
    auto blog = makeProject("blog");
    ok({"link", "--alias", "www.shop.test"}, shop);
    ok({"link"}, blog);
    ok({"link", "blog-admin"}, blog); // replaces: same folder
    ok({"link", "extra", "--path", "blog", "--tld", "zento"}, home.path());

    // An alias selects its site; the line names the domain.
    EXPECT_EQ(ok({"secure", "WWW.SHOP.TEST"}, home.path()), "Enabled HTTPS for: shop.test\n");
    EXPECT_TRUE(std::filesystem::exists(certificate("shop.test")));
    EXPECT_TRUE(std::filesystem::exists(certificate("www.shop.test")));

    // Without a target, the sites whose folder is the current one; "all" in any case.
    EXPECT_EQ(ok({"unsecure"}, blog), "Disabled HTTPS for: extra.zento\n");
    EXPECT_EQ(ok({"https", "ALL"}, blog), "Enabled HTTPS for: extra.zento, shop.test\n");
    EXPECT_EQ(ok({"unsecure", "--all"}), "Disabled HTTPS for: extra.zento, shop.test\n");
    for (const auto& site : sites()) {
        EXPECT_EQ(site.at("httpsEnabled"), false);
    }

    // A target that matches nothing does not fall back to the current folder.
    auto result = run({"secure", "nothing.test"}, blog);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "No matching site found. Pass a domain, 'all', or run inside a linked project directory.\n");
}

TEST_F(HTTPSCommands, SecureSwitchesTheHTTPSServerOnAndUnsecureNeverOff) {
    auto app = makeProject("app");
    ok({"link"}, app);
    zentotest::writeFile(settingsFile(), R"({"enableHTTPSServer": false})");

    ok({"unsecure"}, app);
    EXPECT_EQ(settings().at("enableHTTPSServer"), false);
    ok({"secure"}, app);
    EXPECT_EQ(settings().at("enableHTTPSServer"), true);
    ok({"unsecure"}, app);
    EXPECT_EQ(settings().at("enableHTTPSServer"), true);
}
