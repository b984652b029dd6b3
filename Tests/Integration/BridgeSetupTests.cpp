#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using zentotest::ProgramResult;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

std::map<std::string, std::string> hostEnvironment(const std::filesystem::path& home) {
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()}};
}

// Stand-ins for the parts of systemd this machine does not run: they note
// their arguments and report systemd-resolved as running.
const std::string kSystemdStub = R"(#!/bin/bash
echo "$(basename "$0") $*" >> "$STUB_LOG"
exit 0
)";

// Runs inside a private mount and network namespace as root: the folders the
// bridge writes are temporary ones (an overlay on /etc, a bind mount on the
// CA folder), the loopback interface is private, and a PHP server answers on
// the HTTP port for both loopback addresses.
const std::string kDriver = R"SH(set -u
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$R/etc-upper,workdir=$R/etc-work" /etc || exit 90
mount --bind "$R/ca-store" /usr/local/share/ca-certificates || exit 91
ip link set lo up || exit 92
php -S 127.0.0.1:8080 -t "$R/www" >/dev/null 2>&1 & v4=$!
php -S '[::1]:8080' -t "$R/www" >/dev/null 2>&1 & v6=$!
for i in $(seq 1 300); do
  curl -s -o /dev/null http://127.0.0.1:8080/ && curl -s -o /dev/null 'http://[::1]:8080/' && break
  sleep 0.1
done
echo "== setup"
"$HOST" setup; echo "== setup exit $?"
echo "== via 127.0.0.1:80 $(curl -s --max-time 30 http://127.0.0.1:80/hello.txt)"
echo "== via [::1]:80 $(curl -s --max-time 30 'http://[::1]:80/hello.txt')"
echo "== installed"
ls /etc/systemd/resolved.conf.d /etc/zentoquarn /usr/local/share/ca-certificates
test -f /etc/systemd/system/zentoquarn-port-redirect.service && echo unit
echo "== teardown"
"$HOST" teardown; echo "== teardown exit $?"
echo "== tables $(nft list tables)"
echo "== after $(curl -s --max-time 5 http://127.0.0.1:80/hello.txt)"
kill $v4 $v6
wait
)SH";

bool canRunPrivateNamespaces() {
    return ::geteuid() == 0 && zentotest::runProgram("unshare", {"-m", "-n", "nft", "list", "ruleset"}).exitCode == 0;
}

} // namespace

TEST(BridgeSetupCommand, RealRunInAPrivateNamespace) {
    if (!canRunPrivateNamespaces()) {
        GTEST_SKIP() << "needs root, unshare and nft working in private namespaces";
    }
    TempDir root;
    const auto home = root / "home";
    writeFile(home / ".local/share/Kelvane/ZentoQuarn/settings.json", R"({"primaryTLD":"test","extraTLDs":["dev"]})");
    writeFile(root / "www/hello.txt", "hello from the HTTP port");
    for (const char* folder : {"etc-upper", "etc-work", "ca-store"}) {
        std::filesystem::create_directories(root / folder);
    }
    for (const char* tool : {"systemctl", "resolvectl"}) {
        writeFile(root / "stubs" / tool, kSystemdStub);
        std::filesystem::permissions(root / "stubs" / tool, std::filesystem::perms::owner_all);
    }

    auto environment = hostEnvironment(home);
    environment["R"] = root.path().string();
    environment["HOST"] = ZENTO_HOST_PATH;
    environment["STUB_LOG"] = (root / "systemd.log").string();
    environment["PATH"] = (root / "stubs").string() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    ProgramResult run =
        zentotest::runProgram("unshare", {"-m", "-n", "/bin/bash", "-c", kDriver}, {environment, root.path(), ""});
    const std::string& out = run.out;
    ASSERT_EQ(run.exitCode, 0) << out << run.err;

    EXPECT_NE(out.find("== setup\nZentoQuarn system bridge configured successfully.\n"
                       "Resolver: active (Active for *.test, *.dev -> 127.0.0.1:53535)\n"
                       "Port 80: active\n"
                       "Port 443: active\n"
                       "Port redirect: nftables redirect active: 80 -> :8080, 443 -> :8443\n"
                       "Root CA: active (Trusted in system CA store ("),
              std::string::npos)
        << out << run.err;
    EXPECT_NE(out.find("== setup exit 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("== via 127.0.0.1:80 hello from the HTTP port\n"), std::string::npos) << out;
    EXPECT_NE(out.find("== via [::1]:80 hello from the HTTP port\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zentoquarn-dev.conf\nzentoquarn-test.conf\n"), std::string::npos) << out;
    EXPECT_NE(out.find("port-redirect.nft\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zentoquarn-local-root-ca.crt\nunit\n"), std::string::npos) << out;

    EXPECT_NE(out.find("== teardown\nZentoQuarn system bridge removed.\n"
                       "Resolver: notConfigured (/etc/systemd/resolved.conf.d/zentoquarn-test.conf not configured "
                       "yet.)\n"
                       "Port 80: notConfigured\n"
                       "Port 443: notConfigured\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Root CA: notConfigured (Root CA generated at ZentoQuarn Local Root CA.cer, not trusted in "
                       "system CA store yet.)\n== teardown exit 0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("inet zentoquarn"), std::string::npos) << out;
    EXPECT_NE(out.find("== after \n"), std::string::npos) << out;

    const std::string systemd = zentotest::readFile(root / "systemd.log");
    for (const char* call :
         {"systemctl is-active --quiet systemd-resolved.service\n", "systemctl restart systemd-resolved.service\n",
          "resolvectl flush-caches\n", "systemctl enable zentoquarn-port-redirect.service\n",
          "systemctl disable zentoquarn-port-redirect.service\n"}) {
        EXPECT_NE(systemd.find(call), std::string::npos) << call << systemd;
    }
    // Everything the setup wrote is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(root / "ca-store"));
    EXPECT_FALSE(std::filesystem::exists(root / "etc-upper/zentoquarn/port-redirect.nft"));
    EXPECT_FALSE(std::filesystem::exists(root / "etc-upper/systemd/system/zentoquarn-port-redirect.service"));
    EXPECT_FALSE(std::filesystem::exists(root / "etc-upper/systemd/resolved.conf.d/zentoquarn-test.conf"));
}

TEST(BridgeSetupCommand, WrongOptionsPrintTheUsage) {
    TempDir home;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"setup", "--everything"}, std::vector<std::string>{"teardown", "--resolver"}}) {
        auto result = zentotest::runProgram(ZENTO_HOST_PATH, arguments, {hostEnvironment(home.path()), home.path(), ""});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "usage: zentoquarn-host setup [--resolver] [--port-redirect] [--trust-ca]\n"
                              "       zentoquarn-host teardown\n");
    }
}
