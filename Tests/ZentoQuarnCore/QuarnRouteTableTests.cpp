#include "ZentoQuarnCore/Engine/QuarnRouteTable.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using zentoquarn::LocalSite;
using zentoquarn::QuarnRouteTable;

namespace {

// The rule the index must keep, as a scan of the whole table: the first
// enabled site whose domain or alias is the name, else the enabled site whose
// domain or alias is the longest name the host ends with after a dot (with at
// least one character before that dot), the first one on equal lengths.
const LocalSite* linearFind(const std::vector<LocalSite>& sites, std::string_view host) {
    std::string_view view;
    const std::string trimmed = platform::trimmed(host);
    view = trimmed;
    while (!view.empty() && view.front() == '.') view.remove_prefix(1);
    while (!view.empty() && view.back() == '.') view.remove_suffix(1);
    const std::string name = platform::lowercased(view);
    if (name.empty()) return nullptr;
    for (const LocalSite& site : sites) {
        if (!site.isEnabled) continue;
        if (site.domain == name) return &site;
        for (const std::string& alias : site.aliases) {
            if (alias == name) return &site;
        }
    }
    const LocalSite* best = nullptr;
    std::size_t bestLength = 0;
    const auto consider = [&](const LocalSite& site, const std::string& candidate) {
        if (candidate.empty() || name.size() <= candidate.size() + 1) return;
        if (!name.ends_with(candidate) || name[name.size() - candidate.size() - 1] != '.') return;
        if (best == nullptr || candidate.size() > bestLength) {
            best = &site;
            bestLength = candidate.size();
        }
    };
    for (const LocalSite& site : sites) {
        if (!site.isEnabled) continue;
        consider(site, site.domain);
        for (const std::string& alias : site.aliases) consider(site, alias);
    }
    return best;
}

std::string uppercasedSome(std::string text, std::mt19937& random) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z' && random() % 2 == 0) c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

} // namespace

// A generated registry with the shapes that make routing hard: parent chains
// several levels deep, aliases that repeat another site's domain or alias,
// the same domain twice, disabled sites, several TLDs; asked for every name,
// names below them, case and padding variants and names of no site.
TEST(QuarnRouteTable, IndexedLookupAnswersAsTheLinearScan) {
    std::mt19937 random(20261214);
    const std::vector<std::string> tlds = {"test", "localtest", "zento", "dev.internal"};
    const std::vector<std::string> labels = {"shop", "api", "blog", "admin", "www", "cdn", "app", "docs"};
    const auto pick = [&](const auto& list) -> const auto& { return list[random() % list.size()]; };

    std::vector<LocalSite> sites;
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        // A name of one to four labels: short ones recur, so chains form.
        std::string domain = pick(tlds);
        const int depth = 1 + static_cast<int>(random() % 4);
        for (int level = 0; level < depth; ++level) domain = pick(labels) + "." + domain;
        if (random() % 3 == 0) domain = "site" + std::to_string(i % 50) + "." + domain;
        LocalSite site;
        site.name = "site " + std::to_string(i);
        site.domain = domain;
        site.isEnabled = random() % 7 != 0;
        const int aliases = static_cast<int>(random() % 3);
        for (int a = 0; a < aliases; ++a) {
            // Now and then an alias that names an earlier site exactly.
            site.aliases.push_back(random() % 4 == 0 && !names.empty() ? pick(names)
                                                                      : pick(labels) + "-" + std::to_string(i) + "." +
                                                                            pick(tlds));
        }
        if (random() % 10 == 0) site.domain.clear(); // an alias-only entry
        names.push_back(domain);
        for (const auto& alias : site.aliases) names.push_back(alias);
        sites.push_back(std::move(site));
    }
    const QuarnRouteTable table(sites, {"test", "localtest"}, false, true, false);

    std::vector<std::string> hosts = {"", ".", "..", " ", "test", ".test", "a..test", "nothing.example",
                                      "x..shop.test", "..shop.test..", " shop.test ", "shop.test.", "\tapi.zento",
                                      "SHOP.TEST", "shop .test", "\u00dcml.shop.test", "shop.test\x7f"};
    for (const std::string& name : names) {
        hosts.push_back(name);
        hosts.push_back("x." + name);
        hosts.push_back(pick(labels) + "." + pick(labels) + "." + name);
        hosts.push_back(uppercasedSome(name, random));
        hosts.push_back("." + uppercasedSome("deep." + name, random) + ".");
        hosts.push_back(name.substr(name.find('.') + 1));
        hosts.push_back("z" + name);
    }
    std::size_t routed = 0;
    for (const std::string& host : hosts) {
        const LocalSite* expected = linearFind(table.sites(), host);
        const LocalSite* found = table.find(host);
        EXPECT_EQ(found, expected) << "host '" << host << "': index gives "
                                   << (found ? found->name : "nothing") << ", the scan "
                                   << (expected ? expected->name : "nothing");
        if (found) ++routed;
    }
    // The table must route most names and leave some unrouted, or it proves little.
    EXPECT_GT(routed, hosts.size() / 2);
    EXPECT_LT(routed, hosts.size());
}

TEST(QuarnRouteTable, ExactBeforeParentAndFirstInTableOrder) {
    const auto site = [](std::string name, std::string domain, std::vector<std::string> aliases, bool enabled = true) {
        LocalSite s;
        s.name = std::move(name);
        s.domain = std::move(domain);
        s.aliases = std::move(aliases);
        s.isEnabled = enabled;
        return s;
    };
    const QuarnRouteTable table({site("off", "shop.test", {}, false), site("parent", "shop.test", {"store.test"}),
                                 site("child", "api.shop.test", {}), site("second", "other.test", {"shop.test"}),
                                 site("alias-first", "x.test", {"dup.test"}), site("domain-later", "dup.test", {})},
                                {}, false, true, false);
    struct Case {
        std::string host;
        std::string site; // empty: none
    };
    for (const Case& c : std::vector<Case>{{"shop.test", "parent"},
                                           {"SHOP.Test.", "parent"},
                                           {"v1.api.shop.test", "child"},
                                           {"api.shop.test", "child"},
                                           {"cdn.shop.test", "parent"},
                                           {"a.store.test", "parent"},
                                           {"dup.test", "alias-first"},
                                           {"www.dup.test", "alias-first"},
                                           {"test", ""},
                                           {"shop.test.example", ""}}) {
        const LocalSite* found = table.find(c.host);
        EXPECT_EQ(found ? found->name : "", c.site) << c.host;
    }
}

// Each proxy site's target is read when the table is built: the site a
// lookup finds carries it, and a site of another table gets none from this one.
TEST(QuarnRouteTable, ParsesEachProxyTargetWithTheTable) {
    const auto site = [](std::string domain, zentoquarn::SiteServingKind kind, std::optional<std::string> target) {
        LocalSite made;
        made.domain = std::move(domain);
        made.kind = kind;
        made.proxyTargetURL = std::move(target);
        return made;
    };
    using Kind = zentoquarn::SiteServingKind;
    const QuarnRouteTable table({site("api.test", Kind::reverseProxy, " http://127.0.0.1:3000/app?x=1 "),
                                 site("shop.test", Kind::reverseProxy, "https://[::1]"),
                                 site("bad.test", Kind::reverseProxy, "http://"),
                                 site("app.test", Kind::php, "http://127.0.0.1:9000")},
                                {"test"}, false, true, false);
    using Target = QuarnRouteTable::ProxyTarget;
    const struct {
        std::string_view host;
        std::optional<Target> target;
    } cases[] = {{"api.test", Target{"127.0.0.1", 3000, false}},
                 {"www.shop.test", Target{"::1", 443, true}},
                 {"bad.test", std::nullopt},
                 {"app.test", std::nullopt}};
    for (const auto& check : cases) {
        const LocalSite* found = table.find(check.host);
        ASSERT_NE(found, nullptr) << check.host;
        const auto* target = table.proxyTarget(*found);
        ASSERT_NE(target, nullptr) << check.host;
        EXPECT_EQ(*target, check.target) << check.host;
        if (found->kind == Kind::reverseProxy) {
            EXPECT_EQ(*target, QuarnRouteTable::parseProxyTarget(found->proxyTargetURL)) << check.host;
        }
    }
    const QuarnRouteTable other({site("api.test", Kind::reverseProxy, "http://127.0.0.1:3000")}, {"test"}, false,
                                true, false);
    EXPECT_EQ(table.proxyTarget(*other.find("api.test")), nullptr);
}
