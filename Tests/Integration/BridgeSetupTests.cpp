#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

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

// A systemctl that finds no unit running: neither systemd-resolved nor
// NetworkManager is there.
const std::string kNothingRunsStub = R"(#!/bin/bash
echo "$(basename "$0") $*" >> "$STUB_LOG"
[ "$1" = is-active ] && exit 3
exit 0
)";

// Runs inside a private mount and network namespace as root: the folders the
// bridge writes are temporary ones (an overlay on /etc, a bind mount on the
// CA folder, and an overlay on /var, where the system store's hooks record
// their work and run dpkg's triggers: the Java keystore's among them). The
// host runs outside any login session, as root for root: run from a user's
// session (sudo scripts/test), it would refuse to act on that user's behalf.
const std::string kPrivateSystemFolders = R"SH(set -u
echo 4294967295 2>/dev/null >/proc/self/loginuid
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$R/etc-upper,workdir=$R/etc-work" /etc || exit 90
mount --bind "$R/ca-store" /usr/local/share/ca-certificates || exit 91
mount -t overlay overlay -o "lowerdir=/var,upperdir=$R/var-upper,workdir=$R/var-work" /var || exit 93
)SH";

// Whether the Java keystore trusts our root, as Java programs see it.
const std::string kJavaTrust = R"SH(java_trust() {
  if [ ! -f /etc/ssl/certs/java/cacerts ] || ! command -v keytool >/dev/null; then echo "no keystore"; return; fi
  if keytool -list -keystore /etc/ssl/certs/java/cacerts -storepass changeit \
       -alias debian:zentoquarn-local-root-ca.pem >/dev/null 2>&1; then echo trusted; else echo "not trusted"; fi
}
)SH";

// The loopback interface is private, and a PHP server answers on the HTTP
// port for both loopback addresses.
const std::string kDriver = kPrivateSystemFolders + kJavaTrust + R"SH(ip link set lo up || exit 92
php -S 127.0.0.1:8080 -t "$R/www" >/dev/null 2>&1 & v4=$!
php -S '[::1]:8080' -t "$R/www" >/dev/null 2>&1 & v6=$!
for i in $(seq 1 300); do
  curl -s -o /dev/null http://127.0.0.1:8080/ && curl -s -o /dev/null 'http://[::1]:8080/' && break
  sleep 0.1
done
resolved_folder() { test -d /etc/systemd/resolved.conf.d && echo present || echo absent; }
echo "== resolved folder before $(resolved_folder)"
echo "== setup"
"$HOST" setup; echo "== setup exit $?"
echo "== nss $(certutil -L -d "sql:$HOME/.pki/nssdb" | grep ZentoQuarn)"
echo "== via 127.0.0.1:80 $(curl -s --max-time 30 http://127.0.0.1:80/hello.txt)"
echo "== via [::1]:80 $(curl -s --max-time 30 'http://[::1]:80/hello.txt')"
echo "== installed"
ls /etc/systemd/resolved.conf.d /etc/zentoquarn /usr/local/share/ca-certificates
test -f /etc/systemd/system/zentoquarn-port-redirect.service && echo unit
echo "== java $(java_trust)"
echo "== teardown"
"$HOST" teardown; echo "== teardown exit $?"
echo "== java after $(java_trust)"
echo "== links after $(find /etc/ssl/certs -maxdepth 1 \( -xtype l -o -iname '*zentoquarn*' \) | sort | tr '\n' ' ')"
echo "== ours in etc after $(ls -d /etc/zentoquarn* /etc/systemd/system/zentoquarn* 2>/dev/null | tr '\n' ' ')"
echo "== resolved folder after $(resolved_folder)"
echo "== tables $(nft list tables)"
echo "== after $(curl -s --max-time 5 http://127.0.0.1:80/hello.txt)"
kill $v4 $v6
wait
)SH";

bool canRunPrivateNamespaces() {
    return ::geteuid() == 0 && zentotest::runProgram("unshare", {"-m", "-n", "nft", "list", "ruleset"}).exitCode == 0;
}

// A temporary root for a run of the bridge: a home with the settings, the
// folders the private mounts need, and `systemctl`/`resolvectl` stand-ins.
struct BridgeRun {
    TempDir root;
    std::filesystem::path home = root / "home";
    std::map<std::string, std::string> environment;

    explicit BridgeRun(const std::string& systemdStub) {
        writeFile(home / ".local/share/Kelvane/ZentoQuarn/settings.json", R"({"primaryTLD":"test","extraTLDs":["dev"]})");
        writeFile(root / "www/hello.txt", "hello from the HTTP port");
        for (const char* folder : {"etc-upper", "etc-work", "ca-store", "var-upper", "var-work"}) {
            std::filesystem::create_directories(root / folder);
        }
        for (const char* tool : {"systemctl", "resolvectl"}) {
            writeFile(root / "stubs" / tool, systemdStub);
            std::filesystem::permissions(root / "stubs" / tool, std::filesystem::perms::owner_all);
        }
        environment = hostEnvironment(home);
        environment["R"] = root.path().string();
        environment["HOST"] = ZENTO_HOST_PATH;
        environment["STUB_LOG"] = (root / "systemd.log").string();
        environment["PATH"] = (root / "stubs").string() + ":/usr/sbin:/usr/bin:/sbin:/bin";
        // The browsers' databases are changed as the user who runs setup.
        environment["SUDO_USER"] = "";
    }

    ProgramResult run(const std::string& driver) {
        return zentotest::runProgram("unshare", {"-m", "-n", "/bin/bash", "-c", driver}, {environment, root.path(), ""});
    }
};

} // namespace

TEST(BridgeSetupCommand, RealRunInAPrivateNamespace) {
    if (!canRunPrivateNamespaces()) {
        GTEST_SKIP() << "needs root, unshare and nft working in private namespaces";
    }
    BridgeRun bridge(kSystemdStub);
    const TempDir& root = bridge.root;
    ProgramResult run = bridge.run(kDriver);
    const std::string& out = run.out;
    ASSERT_EQ(run.exitCode, 0) << out << run.err;

    // Each step that can take a while is named as it begins, before what it did.
    EXPECT_NE(out.find("== setup\n"
                       "Restarting systemd-resolved...\n"
                       "Loading the port redirect (nft) and enabling it at boot (systemctl)...\n"
                       "Updating the system certificate store (update-ca-certificates, this can take half a minute)"
                       "...\n"
                       "Adding the root CA to NSS: ~/.pki/nssdb (certutil)...\n"
                       "Trusted in NSS: ~/.pki/nssdb\nZentoQuarn system bridge configured successfully.\n"
                       "Resolver: active (Active for *.test, *.dev -> 127.0.0.1:53535)\n"
                       "Port 80: active\n"
                       "Port 443: active\n"
                       "Port redirect: nftables redirect active: 80 -> :8080, 443 -> :8443\n"
                       "Root CA: active (Trusted in system CA store ("),
              std::string::npos)
        << out << run.err;
    EXPECT_NE(out.find(") \u00b7 NSS: trusted in ~/.pki/nssdb)\n== setup exit 0\n"), std::string::npos) << out;
    EXPECT_TRUE(RE2::PartialMatch(out, R"((?m)^== nss ZentoQuarn Local Root CA\s+C,,\s*$)")) << out;
    EXPECT_NE(out.find("== via 127.0.0.1:80 hello from the HTTP port\n"), std::string::npos) << out;
    EXPECT_NE(out.find("== via [::1]:80 hello from the HTTP port\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zentoquarn-dev.conf\nzentoquarn-test.conf\n"), std::string::npos) << out;
    EXPECT_NE(out.find("port-redirect.nft\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zentoquarn-local-root-ca.crt\nunit\n"), std::string::npos) << out;

    const bool javaKeystore = out.find("== java no keystore\n") == std::string::npos;
    EXPECT_NE(out.find("== teardown\n"
                       "Restarting systemd-resolved...\n"
                       "Removing the port redirect (nft, systemctl)...\n"
                       "Rebuilding the system certificate store without the root CA (update-ca-certificates --fresh, "
                       "this can take half a minute)...\n" +
                       std::string(javaKeystore ? "Removing the root CA from the Java keystore (keytool)...\n" : "") +
                       "Removing the root CA from NSS: ~/.pki/nssdb (certutil)...\n"
                       "Removed from NSS: ~/.pki/nssdb\nZentoQuarn system bridge removed.\n"
                       "Resolver: notConfigured (/etc/systemd/resolved.conf.d/zentoquarn-test.conf not configured "
                       "yet.)\n"
                       "Port 80: notConfigured\n"
                       "Port 443: notConfigured\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Root CA: notConfigured (Root CA generated at ZentoQuarn Local Root CA.cer, not trusted in "
                       "system CA store yet. \u00b7 NSS: not in ~/.pki/nssdb)\n== teardown exit 0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("inet zentoquarn"), std::string::npos) << out;
    EXPECT_NE(out.find("== after \n"), std::string::npos) << out;
    // No store trusts the root any more, no link is left dangling, and no
    // folder of ours stays under /etc.
    if (javaKeystore) {
        EXPECT_NE(out.find("== java trusted\n"), std::string::npos) << out;
        EXPECT_NE(out.find("== java after not trusted\n"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("== links after \n"), std::string::npos) << out;
    EXPECT_NE(out.find("== ours in etc after \n"), std::string::npos) << out;
    std::string folderBefore;
    std::string folderAfter;
    EXPECT_TRUE(RE2::PartialMatch(out, R"((?m)^== resolved folder before (\w+)$)", &folderBefore)) << out;
    EXPECT_TRUE(RE2::PartialMatch(out, R"((?m)^== resolved folder after (\w+)$)", &folderAfter)) << out;
    EXPECT_EQ(folderAfter, folderBefore) << "the resolver folder setup made stays after teardown";

    const std::string systemd = zentotest::readFile(root / "systemd.log");
    for (const char* call :
         {"systemctl is-active --quiet systemd-resolved.service\n", "systemctl restart systemd-resolved.service\n",
          "resolvectl flush-caches\n", "systemctl enable zentoquarn-port-redirect.service\n",
          "systemctl disable zentoquarn-port-redirect.service\n"}) {
        EXPECT_NE(systemd.find(call), std::string::npos) << call << systemd;
    }
    // Everything the setup wrote is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(root / "ca-store"));
    EXPECT_FALSE(std::filesystem::exists(root / "etc-upper/zentoquarn"));
    EXPECT_FALSE(std::filesystem::exists(root / "etc-upper/systemd/system/zentoquarn-port-redirect.service"));
    EXPECT_FALSE(std::filesystem::exists(root / "etc-upper/systemd/resolved.conf.d/zentoquarn-test.conf"));
}

// Without anything that manages the resolver the resolver step is skipped:
// the other steps asked for are still done, and the run ends in failure with
// a summary that names the step and what to install.
TEST(BridgeSetupCommand, ASkippedStepMakesTheRunFailAndIsNamed) {
    if (!canRunPrivateNamespaces()) {
        GTEST_SKIP() << "needs root, unshare and nft working in private namespaces";
    }
    BridgeRun bridge(kNothingRunsStub);
    ProgramResult run = bridge.run(kPrivateSystemFolders + R"SH(
"$HOST" setup --resolver --trust-ca; echo "== setup exit $?"
echo "== nss $(certutil -L -d "sql:$HOME/.pki/nssdb" | grep ZentoQuarn)"
echo "== resolvers $(ls /etc/systemd/resolved.conf.d /etc/NetworkManager/dnsmasq.d 2>/dev/null | grep zentoquarn)"
)SH");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "The system bridge was set up only in part. Not done:\n"
                       "  resolver: neither systemd-resolved nor NetworkManager manages the system resolver, so "
                       "nothing would ask the DNS responder. Install systemd-resolved (sudo apt-get install "
                       "systemd-resolved), then run zentoquarn-host setup --resolver again.\n");
    EXPECT_EQ(run.out.find("configured successfully"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Trusted in NSS: ~/.pki/nssdb\nResolver: notConfigured ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Root CA: active (Trusted in system CA store ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("== setup exit 1\n"), std::string::npos) << run.out;
    EXPECT_TRUE(RE2::PartialMatch(run.out, R"((?m)^== nss ZentoQuarn Local Root CA\s+C,,\s*$)")) << run.out;
    EXPECT_NE(run.out.find("== resolvers \n"), std::string::npos) << run.out;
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

namespace {

// A host runs with a site that has HTTPS on; setup and teardown run while
// the redirect of its HTTP port is watched. `$TOLD` collects what they said
// of telling the host, the host's process id written as HOST.
const std::string kHostFollowsTheBridge = R"SH(
"$HOST" --no-request-log > "$R/host.log" 2>&1 & host=$!
for i in $(seq 1 600); do
  curl -s -o /dev/null http://127.0.0.1:8080/ && curl -sk -o /dev/null https://127.0.0.1:8443/ && break
  sleep 0.1
done
redirect() { curl -s -o /dev/null -w "%{redirect_url}" -H "Host: shop.test" http://127.0.0.1:8080/; }
awaitRedirect() {
  for i in $(seq 1 600); do [ "$(redirect)" = "$1" ] && break; sleep 0.1; done
  redirect
}
told() { sed -n "s/(process $host)/(process HOST)/; /^Told /p" >> "$TOLD"; }
echo "== before $(redirect)"
"$HOST" setup --port-redirect | told; echo "== setup exit ${PIPESTATUS[0]}"
echo "== after setup $(awaitRedirect https://shop.test/)"
"$HOST" teardown | told; echo "== teardown exit ${PIPESTATUS[0]}"
echo "== after teardown $(awaitRedirect https://shop.test:8443/)"
kill $host; wait $host || true
)SH";

// Runs kHostFollowsTheBridge in a private namespace, on a session bus of its
// own or on none.
ProgramResult runHostFollowingTheBridge(BridgeRun& bridge, bool sessionBus) {
    const auto shop = bridge.root / "shop";
    std::filesystem::create_directories(shop);
    zentotest::ProgramOptions cliOptions;
    cliOptions.environment = bridge.environment;
    EXPECT_EQ(zentotest::runCLI(bridge.home, {"link", "shop", "--https", "--path", shop.string()}, cliOptions).exitCode,
              0);
    bridge.environment["TOLD"] = (bridge.root / "told.txt").string();
    bridge.environment["FOLLOW"] = kHostFollowsTheBridge;
    const std::string launch = sessionBus ? "exec dbus-run-session -- /bin/bash -c \"$FOLLOW\"\n"
                                          : "unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR\n"
                                            "exec /bin/bash -c \"$FOLLOW\"\n";
    return bridge.run(kPrivateSystemFolders + "ip link set lo up || exit 92\n" + launch);
}

const std::string kFollowedTheBridge = "== before https://shop.test:8443/\n"
                                       "== setup exit 0\n"
                                       "== after setup https://shop.test/\n"
                                       "== teardown exit 0\n"
                                       "== after teardown https://shop.test:8443/\n";

const std::string kToldTheHost =
    "Told the running ZentoQuarn host (process HOST) to reload: its URLs and redirects follow the bridge now.\n";

} // namespace

// A host that is already running takes the bridge into account as soon as
// setup or teardown is done: the HTTP-to-HTTPS redirect drops the port once
// loopback 443 leads to its HTTPS server, and takes it again once it does not.
TEST(BridgeSetupCommand, ARunningHostFollowsTheBridgeAtOnce) {
    if (!canRunPrivateNamespaces()) {
        GTEST_SKIP() << "needs root, unshare and nft working in private namespaces";
    }
    BridgeRun bridge(kSystemdStub);
    const ProgramResult run = runHostFollowingTheBridge(bridge, true);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, kFollowedTheBridge) << run.err << zentotest::readFile(bridge.root / "host.log");
    EXPECT_EQ(zentotest::readFile(bridge.root / "told.txt"), kToldTheHost + kToldTheHost);
}

// Without a session bus too: setup and teardown tell the host of the same
// user, which its instance lock names, and say that they did.
TEST(BridgeSetupCommand, WithoutASessionBusTheRunningHostIsToldDirectly) {
    if (!canRunPrivateNamespaces()) {
        GTEST_SKIP() << "needs root, unshare and nft working in private namespaces";
    }
    BridgeRun bridge(kSystemdStub);
    const ProgramResult run = runHostFollowingTheBridge(bridge, false);
    const std::string hostLog = zentotest::readFile(bridge.root / "host.log");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, kFollowedTheBridge) << run.err << hostLog;
    EXPECT_NE(hostLog.find("No session bus: "), std::string::npos) << hostLog;
    EXPECT_EQ(zentotest::readFile(bridge.root / "told.txt"), kToldTheHost + kToldTheHost) << run.err;
}
