#include "SiteCommandFixture.hpp"

#include <sstream>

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

namespace {

// Runs `secure` with the data folder on a tiny tmpfs filled up to its last
// free pages, for more and more free pages until it succeeds. Prints, per
// run: "run <pages> <exit status>", each line the command wrote on standard
// error as "err <line>", and each empty file under the data folder as
// "empty <path>"; then the registry's HTTPS switch as "https <true|false>".
constexpr const char* kFullDiskScript = R"SH(
data="$1"; cli="$2"; project="$3"
mount -t tmpfs -o size=384k tmpfs "$data" || exit 77
cd "$project" && "$cli" link >/dev/null || exit 78
dd if=/dev/zero of="$data/fill" bs=4096 2>/dev/null
full=$(stat -c %s "$data/fill")
for pages in 0 1 2 3 4 5 6 8 10 12 16 24 32 48 64; do
    truncate -s $((full - pages * 4096)) "$data/fill"
    "$cli" secure app.test >/dev/null 2>"$project/err"
    status=$?
    echo "run $pages $status"
    sed 's/^/err /' "$project/err"
    find "$data" -type f -empty ! -name .registry.lock -printf 'empty %p\n'
    grep -o '"httpsEnabled" *: *[a-z]*' "$data/Kelvane/ZentoQuarn/sites.json" | sed 's/.*: */https /'
    [ "$status" = 0 ] && break
done
)SH";

} // namespace

TEST_F(HTTPSCommands, AFullDiskNeverLeavesEmptyCertificatesAndIsReported) {
    if (zentotest::runProgram("unshare", {"-rm", "true"}).exitCode != 0) {
        GTEST_SKIP() << "cannot make a private mount namespace here";
    }
    auto app = makeProject("app");
    zentotest::ProgramOptions options;
    options.environment = {{"HOME", home.path().string()},
                           {"XDG_DATA_HOME", (home.path() / ".local/share").string()},
                           {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                           {"XDG_CACHE_HOME", (home.path() / ".cache").string()},
                           {"XDG_STATE_HOME", (home.path() / ".local/state").string()}};
    std::filesystem::create_directories(home.path() / ".local/share");
    auto result = zentotest::runProgram("unshare", {"-rm", "sh", "-c", kFullDiskScript, "sh",
                                                    (home.path() / ".local/share").string(), ZENTO_CLI_PATH,
                                                    app.string()},
                                        options);
    if (result.exitCode == 77) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    std::istringstream lines(result.out);
    std::string line;
    int runs = 0;
    int failures = 0;
    int lastStatus = -1;
    std::string errors;
    while (std::getline(lines, line)) {
        if (line.starts_with("run ")) {
            ++runs;
            lastStatus = std::stoi(line.substr(line.rfind(' ') + 1));
            failures += lastStatus != 0;
            errors.clear();
        } else if (line.starts_with("err ")) {
            errors += line.substr(4) + "\n";
        } else if (line.starts_with("empty ")) {
            ADD_FAILURE() << "run " << runs << " left an empty file: " << line.substr(6);
        } else if (line.starts_with("https ")) {
            // A failed run saves nothing; a successful one switches HTTPS on.
            EXPECT_EQ(line == "https true", lastStatus == 0) << "run " << runs << ": " << line;
            if (lastStatus != 0) {
                EXPECT_NE(errors.find("Error"), std::string::npos) << "run " << runs << " failed silently";
            }
        }
    }
    EXPECT_GT(failures, 0) << "the disk never ran full enough to fail:\n" << result.out;
    EXPECT_EQ(lastStatus, 0) << "never succeeded, even with free space:\n" << result.out;
}

TEST_F(HTTPSCommands, ATargetAfterDoubleDashIsTakenAsItStands) {
    auto shop = makeProject("shop");
    ok({"link"}, shop);
    // The suite bus passes a name that begins with "-" so: it names a site
    // (here none) and never widens to all of them.
    auto result = run({"secure", "--", "-shop.test"}, home.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "No matching site found. Pass a domain, 'all', or run inside a linked project directory.\n");
    EXPECT_EQ(ok({"secure", "--", "shop.test"}, home.path()), "Enabled HTTPS for: shop.test\n");
    EXPECT_EQ(ok({"unsecure", "--", "shop.test"}, home.path()), "Disabled HTTPS for: shop.test\n");

    auto dashed = makeProject("-sites");
    makeProject("-sites/alpha", {{"index.html", "a"}});
    EXPECT_EQ(ok({"park", "--", "-sites"}, home.path()), "Parked " + dashed.string() + " (2 total sites).\n");
    EXPECT_EQ(ok({"unpark", "--", "-sites"}, home.path()), "Unparked " + dashed.string() + ".\n");
}

namespace {

// Runs `secure` with a stand-in for openssl mounted over /usr/bin/openssl (in
// a private mount namespace) that holds still before or after one step of the
// real openssl, kills the command with SIGKILL while it holds, and then runs
// the next command (`secure` or `status`). Each case is a moment, whether the
// stored leaf is kept (so that `secure` reuses it rather than mints), and the
// next command. Prints, per case, whether the openssl child outlived its
// killed parent, and the leftover files of our forms (staged root and leaf
// files, atomic-write temporaries, leaf work folders, PKCS#12 bundles) after
// the kill and after the next command.
constexpr const char* kKillScript = R"SH(
home="$1"; cli="$2"; project="$3"; work="$4"
certs="$home/.local/share/Kelvane/ZentoQuarn/certs"
cp /usr/bin/openssl "$work/openssl.real" || exit 77
mkfifo "$work/release"
cat > "$work/openssl" << STANDIN
#!/bin/bash
hold=\$(cat "$work/hold" 2>/dev/null)
held() { echo \$\$ > "$work/held"; exec 3<>"$work/release"; read -t 120 -u 3 || true; }
[ "\${hold%% *}" = before ] && [ "\$1 \$2" = "\${hold#* }" ] && held
"$work/openssl.real" "\$@"; status=\$?
[ "\${hold%% *}" = after ] && [ "\$1 \$2" = "\${hold#* }" ] && held
exit \$status
STANDIN
chmod +x "$work/openssl"
mount --bind "$work/openssl" /usr/bin/openssl || exit 77
alive() {
    local state
    state=$(sed -E 's/.*\) (.).*/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
left() {
    find "$certs" "$TMPDIR" -mindepth 1 \( -name '.*.new' -o -name '*.zq-tmp-*' -o -name 'zentoquarn-leaf-*' \
        -o -name 'zentoquarn-p12-*' \) -printf '%P\n' | sed -E 's/[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}/<UUID>/' \
        | sort
}
while IFS='|' read -r moment keep next; do
    echo "case $moment, $keep, then $next"
    rm -f "$work/held"
    [ "$keep" = "new leaf" ] && rm -f "$certs"/sites/*
    # A moment of the root's making needs a root still to make.
    case "$moment" in *"req -x509") rm -f "$certs"/zentoquarn-ca.* "$certs/ZentoQuarn Local Root CA.cer" ;; esac
    echo "$moment" > "$work/hold"
    (cd "$project" && exec "$cli" secure app.test >/dev/null 2>&1) & pid=$!
    for _ in $(seq 1200); do [ -s "$work/held" ] && break; alive $pid || break; sleep 0.1; done
    if [ ! -s "$work/held" ]; then echo "never held"; continue; fi
    child=$(cat "$work/held")
    kill -9 $pid; wait $pid 2>/dev/null
    for _ in $(seq 300); do alive $child || break; sleep 0.1; done
    if alive $child; then
        echo "openssl outlived its parent"
        exec 4<>"$work/release"; echo >&4; exec 4>&-
        for _ in $(seq 300); do alive $child || break; sleep 0.1; done
    fi
    echo "left by the kill:"; left
    rm -f "$work/hold"
    (cd "$project" && "$cli" $next >/dev/null 2>&1)
    echo "left after $next:"; left
done << 'CASES'
before req -x509|new leaf|secure app.test
after req -x509|new leaf|secure app.test
after x509 -req|new leaf|secure app.test
after pkcs12 -export|new leaf|secure app.test
after pkcs12 -export|new leaf|status
after pkcs12 -export|stored leaf|secure app.test
after pkcs12 -export|stored leaf|status
CASES
)SH";

} // namespace

TEST_F(HTTPSCommands, AKilledRunLeavesNoKeyCopiesBeyondTheNextRun) {
    if (zentotest::runProgram("unshare", {"-rm", "true"}).exitCode != 0) {
        GTEST_SKIP() << "cannot make a private mount namespace here";
    }
    auto app = makeProject("app");
    ok({"link"}, app);
    const auto work = home.path() / "work";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(home.path() / "tmp");
    zentotest::ProgramOptions options;
    options.environment = {{"HOME", home.path().string()},
                           {"XDG_DATA_HOME", (home.path() / ".local/share").string()},
                           {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                           {"XDG_CACHE_HOME", (home.path() / ".cache").string()},
                           {"XDG_STATE_HOME", (home.path() / ".local/state").string()},
                           {"TMPDIR", (home.path() / "tmp").string()}};
    auto result = zentotest::runProgram("unshare", {"-rm", "bash", "-c", kKillScript, "bash", home.path().string(),
                                                    ZENTO_CLI_PATH, app.string(), work.string()},
                                        options);
    if (result.exitCode == 77) {
        GTEST_SKIP() << "cannot mount over openssl here";
    }
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // Killed before openssl wrote a thing, nothing is written after; killed
    // after it wrote the new root's key, a leaf's key, or a bundle of the
    // stored leaf, the next command removes exactly what the killed one left,
    // also when it mints nothing.
    EXPECT_EQ(result.out, "case before req -x509, new leaf, then secure app.test\n"
                          "left by the kill:\n"
                          "left after secure app.test:\n"
                          "case after req -x509, new leaf, then secure app.test\n"
                          "left by the kill:\n"
                          ".zentoquarn-ca.key.<UUID>.new\n"
                          ".zentoquarn-ca.pem.<UUID>.new\n"
                          "left after secure app.test:\n"
                          "case after x509 -req, new leaf, then secure app.test\n"
                          "left by the kill:\n"
                          "zentoquarn-leaf-<UUID>\n"
                          "left after secure app.test:\n"
                          "case after pkcs12 -export, new leaf, then secure app.test\n"
                          "left by the kill:\n"
                          "zentoquarn-leaf-<UUID>\n"
                          "left after secure app.test:\n"
                          "case after pkcs12 -export, new leaf, then status\n"
                          "left by the kill:\n"
                          "zentoquarn-leaf-<UUID>\n"
                          "left after status:\n"
                          "case after pkcs12 -export, stored leaf, then secure app.test\n"
                          "left by the kill:\n"
                          "zentoquarn-p12-<UUID>.p12\n"
                          "left after secure app.test:\n"
                          "case after pkcs12 -export, stored leaf, then status\n"
                          "left by the kill:\n"
                          "zentoquarn-p12-<UUID>.p12\n"
                          "left after status:\n")
        << result.err;
}
