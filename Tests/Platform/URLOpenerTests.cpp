/*
 * Checks which URLs may be opened and how an accepted one reaches xdg-open. A script of that name
 * in a temporary folder takes the place of the real opener and records its arguments, so no
 * browser starts.
 */
#include "Platform/URLOpener.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using zentotest::ScopedEnvironment;
using zentotest::TempDir;

TEST(URLOpener, OnlyHTTPHTTPSAndFileURLsAreOpenable) {
    for (const char* good :
         {"http://my-app.test", "https://my-app.test:8443/path?q=1", "HTTPS://A.TEST", "file:///tmp/index.html"}) {
        EXPECT_TRUE(platform::isOpenableURL(good)) << good;
    }
    // Among these are a text with a leading hyphen, which a command could take for an option, and
    // a host with a space in it.
    for (const char* bad : {"", "my-app.test", "javascript:alert(1)", "ftp://host/file", "-x http://a.test",
                            "mailto:a@b.test", "http://exa mple.test"}) {
        EXPECT_FALSE(platform::isOpenableURL(bad)) << bad;
    }
}

TEST(URLOpener, HandsTheURLToXdgOpenAsOneArgumentWithoutWaiting) {
    TempDir dir;
    auto record = dir / "opened.txt";
    // The script writes under a temporary name and then renames, so the loop below cannot find a
    // half-written record.
    zentotest::writeFile(dir / "bin/xdg-open",
                         "#!/bin/sh\nsleep 1\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                             ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
    std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    // The old PATH stays behind the new folder because the script itself needs sleep and mv.
    ScopedEnvironment path({{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}});

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::openURL("javascript:alert(1)"));
    EXPECT_TRUE(platform::openURL("https://my-app.test/?q=$(id)&x=1"));
    // The opener sleeps; returning before it finished shows we did not wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    // Waits for at most 200 times 50 ms, which is 10 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One line means one argument, and the untouched $(id) and & show that no shell interpreted
    // the URL.
    EXPECT_EQ(zentotest::readFile(record), "https://my-app.test/?q=$(id)&x=1\n");
}

TEST(URLOpener, AMissingOpenerIsReported) {
    TempDir dir;
    ScopedEnvironment path({{"PATH", dir.path().string()}});
    EXPECT_FALSE(platform::openURL("http://my-app.test"));
}
