#include "ZentoQuarnCore/Services/ConfigParsers/WebServerConfigParsers.hpp"

#include <gtest/gtest.h>

using zentoquarn::ParsedVirtualHostRecord;
using zentoquarn::WebServerConfigParsers;

namespace {

using Records = std::vector<ParsedVirtualHostRecord>;

ParsedVirtualHostRecord record(std::string name, std::optional<std::string> root, std::optional<std::string> proxy,
                               bool https, std::optional<std::string> php = std::nullopt) {
    return {std::move(name), std::move(root), std::move(proxy), https, std::move(php)};
}

struct ParserCase {
    std::string label;
    std::string text;
    Records expected;
};

void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.label; }

} // namespace

namespace zentoquarn {
void PrintTo(const ParsedVirtualHostRecord& r, std::ostream* os) {
    *os << "{" << r.serverName << ", root=" << r.documentRoot.value_or("-") << ", proxy=" << r.proxyPassURL.value_or("-")
        << ", https=" << r.httpsEnabled << ", php=" << r.phpVersionHint.value_or("-") << "}";
}
} // namespace zentoquarn

class NginxParser : public testing::TestWithParam<ParserCase> {};

TEST_P(NginxParser, ReadsServerBlocks) {
    EXPECT_EQ(WebServerConfigParsers::parseNginxConfig(GetParam().text, std::nullopt), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NginxParser,
    testing::Values(
        ParserCase{"redirect block then TLS block merge into one record in the first place",
                   "server {\n  listen 80;\n  server_name shop.test;\n  return 301 https://$host$request_uri;\n}\n"
                   "server {\r\n  listen 443 ssl;\r\n  server_name shop.test;\r\n  root /srv/shop/public;\r\n}\r\n"
                   "server {\n  server_name blog.test;\n  root /srv/blog;\n}\n",
                   {record("shop.test", "/srv/shop/public", std::nullopt, true),
                    record("blog.test", "/srv/blog", std::nullopt, false)}},
        ParserCase{"www host is passed over for the bare host",
                   "server {\n server_name www.shop.test shop.test;\n root /srv/shop;\n}\n",
                   {record("shop.test", "/srv/shop", std::nullopt, false)}},
        ParserCase{"root slash gives no root; quoted root keeps its space",
                   "server { \n server_name a.test;\n root /;\n proxy_pass http://127.0.0.1:3000/;\n}\n"
                   "server {\n server_name b.test;\n root \"/srv/my site\";\n}\n",
                   {record("a.test", std::nullopt, "http://127.0.0.1:3000", false),
                    record("b.test", "/srv/my site", std::nullopt, false)}},
        ParserCase{"upstream name keeps its scheme; a variable target is dropped",
                   "server {\n server_name a.test;\n location / {\n  proxy_pass http://app_upstream;\n }\n}\n"
                   "server {\n server_name b.test;\n root /b;\n proxy_pass $backend;\n}\n",
                   {record("a.test", std::nullopt, "http://app_upstream", false),
                    record("b.test", "/b", std::nullopt, false)}},
        ParserCase{"isolated PHP version wins over every socket",
                   "# ISOLATED_PHP_VERSION=8.1\nserver {\n server_name a.test;\n root /a;\n"
                   " fastcgi_pass unix:$herd_sock_82;\n}\n",
                   {record("a.test", "/a", std::nullopt, false, "8.1")}},
        ParserCase{"socket variable and socket path give the version",
                   "server {\n server_name a.test;\n root /a;\n fastcgi_pass unix:$herd_sock_82;\n}\n"
                   "server {\n server_name b.test;\n root /b;\n fastcgi_pass unix:/run/php/php8.3-fpm.sock;\n}\n",
                   {record("a.test", "/a", std::nullopt, false, "8.2"), record("b.test", "/b", std::nullopt, false, "8.3")}},
        ParserCase{"HTTPS is a plain search: 8443 plus any ssl directive counts",
                   "server {\n listen 8443;\n server_name a.test;\n root /a;\n ssl_protocols TLSv1.3;\n}\n"
                   "server {\n listen 80;\n server_name b.test;\n root /b;\n ssl_certificate_key /k.pem;\n}\n"
                   "server {\n listen 80;\n server_name c.test;\n root /c;\n ssl_certificate /c.pem;\n}\n",
                   {record("a.test", "/a", std::nullopt, true), record("b.test", "/b", std::nullopt, false),
                    record("c.test", "/c", std::nullopt, true)}},
        ParserCase{"text without server block is one block",
                   "server_name Solo.Test;\nroot /srv/solo;\n",
                   {record("solo.test", "/srv/solo", std::nullopt, false)}},
        ParserCase{"unusable names: too long, plus sign, non-ASCII; the next name is tried",
                   "server {\n server_name " + std::string(250, 'a') + ".test a+b.test caf\xC3\xA9.test ok.test;\n"
                   " root /ok;\n}\n",
                   {record("ok.test", "/ok", std::nullopt, false)}},
        ParserCase{"catch-all and localhost names are skipped without a fallback",
                   "server {\n server_name _;\n root /a;\n}\nserver {\n server_name localhost;\n root /b;\n}\n",
                   {}},
        ParserCase{"non-ASCII text before a block shifts nothing",
                   "# Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8D\xB5 sites\nserver {\n server_name tea.test;\n"
                   " root \"/srv/th\xC3\xA9\";\n}\n",
                   {record("tea.test", "/srv/th\xC3\xA9", std::nullopt, false)}},
        ParserCase{"commented directives do not count",
                   "server {\n # server_name old.test;\n server_name new.test;\n # root /old;\n root /new;\n}\n",
                   {record("new.test", "/new", std::nullopt, false)}}),
    [](const testing::TestParamInfo<ParserCase>& testCase) { return "case" + std::to_string(testCase.index); });

TEST(NginxParser, BlocksWithoutUsableNameFallBackToTheGivenDomain) {
    const std::string text = "server {\n server_name *.shop.test ~^(?<sub>.+)\\.shop\\.test$;\n root /srv/shop;\n}\n";
    EXPECT_EQ(WebServerConfigParsers::parseNginxConfig(text, std::string("Shop.Test")),
              Records{record("shop.test", "/srv/shop", std::nullopt, false)});
    EXPECT_TRUE(WebServerConfigParsers::parseNginxConfig(text, std::nullopt).empty());
    EXPECT_TRUE(WebServerConfigParsers::parseNginxConfig(text, std::string("local")).empty());
}

class ApacheParser : public testing::TestWithParam<ParserCase> {};

TEST_P(ApacheParser, ReadsVirtualHosts) {
    EXPECT_EQ(WebServerConfigParsers::parseApacheVHosts(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApacheParser,
    testing::Values(
        ParserCase{"port 443 address, SSLEngine on, port in ServerName, later ServerName wins",
                   "<VirtualHost *:443>\n  ServerName first.test\n  ServerName shop.test:443\n"
                   "  DocumentRoot \"/srv/shop/public\"\n</VirtualHost>\n"
                   "<virtualhost *:80>\r\n\tservername\tblog.test\r\n  SSLEngine on\r\n"
                   "  DocumentRoot /srv/blog # main\r\n</virtualhost>\r\n",
                   {record("shop.test", "/srv/shop/public", std::nullopt, true),
                    record("blog.test", "/srv/blog", std::nullopt, true)}},
        ParserCase{"ProxyPass keeps its trailing slash; ServerAlias never makes a record",
                   "<VirtualHost *:80>\n ServerName app.test\n ServerAlias www.app.test other.test\n"
                   " ProxyPass / http://127.0.0.1:3000/\n ProxyPassReverse / http://127.0.0.1:3000/\n</VirtualHost>\n",
                   {record("app.test", std::nullopt, "http://127.0.0.1:3000/", false)}},
        ParserCase{"a quoted ProxyPass target, with or without options after it",
                   "<VirtualHost *:80>\n ServerName app.test\n ProxyPass \"/\" \"http://127.0.0.1:4000/\"\n</VirtualHost>\n"
                   "<VirtualHost *:80>\n ServerName api.test\n ProxyPass / 'https://127.0.0.1:4001/' retry=0\n"
                   "</VirtualHost>\n",
                   {record("app.test", std::nullopt, "http://127.0.0.1:4000/", false),
                    record("api.test", std::nullopt, "https://127.0.0.1:4001/", false)}},
        ParserCase{"no ServerName, localhost and the stock dummy hosts give nothing",
                   "<VirtualHost *:80>\n DocumentRoot /srv/none\n</VirtualHost>\n"
                   "<VirtualHost *:80>\n ServerName localhost\n DocumentRoot /srv/local\n</VirtualHost>\n"
                   "<VirtualHost *:80>\n ServerName shop.test\n"
                   " DocumentRoot \"/usr/docs/dummy-host.example.com\"\n</VirtualHost>\n",
                   {}},
        ParserCase{"two sections for one name merge",
                   "<VirtualHost *:80>\n ServerName shop.test\n</VirtualHost>\n"
                   "<VirtualHost *:443>\n ServerName shop.test\n DocumentRoot /srv/shop\n</VirtualHost>\n",
                   {record("shop.test", "/srv/shop", std::nullopt, true)}}),
    [](const testing::TestParamInfo<ParserCase>& testCase) { return "case" + std::to_string(testCase.index); });

class CaddyParser : public testing::TestWithParam<ParserCase> {};

TEST_P(CaddyParser, ReadsSiteBlocks) {
    EXPECT_EQ(WebServerConfigParsers::parseCaddyfile(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaddyParser,
    testing::Values(
        ParserCase{"global options are skipped; first address names the site",
                   "{\n  email a@b.c\n}\nshop.test, www.shop.test {\n  root * /srv/shop/public\n"
                   "  php_fastcgi unix//run/php/php8.2-fpm.sock\n  file_server\n}\n",
                   {record("shop.test", "/srv/shop/public", std::nullopt, false, "8.2")}},
        ParserCase{"http scheme is plain even with a root; https with a port is secure",
                   "http://plain.test {\n root * /srv/plain\n}\nhttps://Secure.Test:8443 {\n root /srv/secure\n}\n",
                   {record("plain.test", "/srv/plain", std::nullopt, false),
                    record("secure.test", "/srv/secure", std::nullopt, true)}},
        ParserCase{"port-only addresses, snippets and blocks without root or proxy give nothing",
                   ":8080 {\n root * /srv/x\n}\n(common) {\n root * /srv/y\n}\nredir.test {\n redir https://x.test\n"
                   " respond \"hi\"\n}\n",
                   {}},
        ParserCase{"one-line block",
                   "shop.test { root * /srv/shop }\n",
                   {record("shop.test", "/srv/shop", std::nullopt, false)}},
        ParserCase{"reverse_proxy gets a scheme and skips matchers",
                   "app.test {\n reverse_proxy localhost:5173\n}\napi.test {\n reverse_proxy /api/* 127.0.0.1:8000\n}\n",
                   {record("app.test", std::nullopt, "http://localhost:5173", false),
                    record("api.test", std::nullopt, "http://127.0.0.1:8000", false)}},
        ParserCase{"tls internal turns HTTPS on, a bare tls does not",
                   "a.test {\n tls internal\n root * /a\n}\nb.test {\n tls\n root * /b\n}\n",
                   {record("a.test", "/a", std::nullopt, true), record("b.test", "/b", std::nullopt, false)}},
        ParserCase{"first block for a name wins; a block still open at the end is lost",
                   "a.test {\n root * /first\n}\na.test {\n root * /second\n}\nb.test {\n root * /b\n",
                   {record("a.test", "/first", std::nullopt, false)}},
        ParserCase{"nested blocks stay inside their site",
                   "a.test {\n  handle /api/* {\n    reverse_proxy 127.0.0.1:9000\n  }\n  root * /a\n}\n",
                   {record("a.test", "/a", "http://127.0.0.1:9000", false)}}),
    [](const testing::TestParamInfo<ParserCase>& testCase) { return "case" + std::to_string(testCase.index); });
