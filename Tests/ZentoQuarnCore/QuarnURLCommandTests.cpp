/*
 * Checks how the text of a zentoquarn link becomes a command. A single table pairs links with the
 * command expected from QuarnURLCommand::parse, or with an empty optional where the link must be
 * refused, and one loop runs through it. HOME is fixed beforehand because folder paths in links
 * may start with a tilde.
 */
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Models/QuarnURLCommand.hpp"

#include <gtest/gtest.h>

using Env = std::map<std::string, std::optional<std::string>>;

using namespace zentoquarn;

TEST(QuarnURLCommand, ParsesLinksIntoCommands) {
    // Must stay in scope while parse runs: "~/Sites" is expected as "/home/ada/Sites". "~other/x"
    // comes back unchanged, since only the user's own home is expanded here.
    zentotest::ScopedEnvironment home(Env{{"HOME", "/home/ada"}});
    using C = QuarnURLCommand;
    // Scheme, action and domain are matched without regard to case, but a path keeps its case:
    // "/Srv/My%20Sites" becomes "/Srv/My Sites". A repeated key takes its last value, so
    // domain=a.test&domain=c.test opens c.test. A blank domain still opens the studio, while tls,
    // park and tld without their value give nothing.
    const std::vector<std::pair<std::string, std::optional<C>>> cases{
        {"zentoquarn://", C::openStudio()},
        {"zentoquarn://studio", C::openStudio()},
        {"ZentoQuarn://Studio", C::openStudio()},
        {"zentoquarn://open", C::openStudio()},
        {"zentoquarn://open?domain=", C::openStudio()},
        {"zentoquarn://open?domain=%20%0A", C::openStudio()},
        {"zentoquarn://open?Site=Blog.Test", C::openSite("blog.test")},
        {"zentoquarn://open?site=a.test&domain=b.test", C::openSite("b.test")},
        {"zentoquarn://open?domain=a.test&domain=c.test&flag", C::openSite("c.test")},
        {"zentoquarn:open?domain=a.test", C::openSite("a.test")},
        {"zentoquarn:///open/?domain=%20A.test%20", C::openSite("a.test")},
        {"zentoquarn://tls", std::nullopt},
        {"zentoquarn://secure?site=Shop.Test", C::toggleTLS("shop.test")},
        {"zentoquarn://park?path=~/Sites", C::parkFolder("/home/ada/Sites")},
        {"zentoquarn://park?path=/Srv/My%20Sites", C::parkFolder("/Srv/My Sites")},
        {"zentoquarn://park?path=~other/x", C::parkFolder("~other/x")},
        {"zentoquarn://park", std::nullopt},
        {"zentoquarn://start", C::startAll()},
        {"zentoquarn://STOP", C::stopAll()},
        {"zentoquarn://tld?set=Zento", C::setPrimaryTLD("zento")},
        {"zentoquarn://wildcard?tld=*.Dev", C::setPrimaryTLD("dev")},
        {"zentoquarn://tld?set=a%2Fb", std::nullopt},
        {"zentoquarn://tld", std::nullopt},
        {"zentoquarn://secure-all", C::secureAll()},
        {"zentoquarn://https-all#now", C::secureAll()},
        {"zentoquarn://reboot", std::nullopt},
        {"http://open?domain=a.test", std::nullopt},
        {"open?domain=a.test", std::nullopt},
        {"zentoquarn://open?domain=a b", std::nullopt},
        {"zentoquarn://open?domain=%zz", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        // The link is added to the failure message because all rows share this one assertion.
        EXPECT_EQ(QuarnURLCommand::parse(url), expected) << url;
    }
}
