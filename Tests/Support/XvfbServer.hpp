#pragma once

#include "Support/TestSupport.hpp"

#include <memory>
#include <string>
#include <sys/types.h>

namespace zentotest {

// Whether tests that need a peer (Xvfb, …) must fail, not skip, when the peer
// is missing: on CI (CI=true), where scripts/setup has installed every peer.
bool peersAreRequired();

// A private X server for one test: Xvfb on a display number it picks itself
// (`-displayfd`), reachable only through its local socket (`-nolisten tcp`).
// While the object lives, DISPLAY names it and WAYLAND_DISPLAY is unset; the
// server is stopped when the object goes away.
class XvfbServer {
public:
    // Absent, with the reason in `whyNot`, when Xvfb is not installed or did
    // not start. `screen` is Xvfb's "WxHxD" for screen 0.
    static std::unique_ptr<XvfbServer> start(std::string& whyNot, const std::string& screen = "640x480x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }

private:
    XvfbServer(pid_t pid, std::string display);

    pid_t pid_;
    std::string display_;
    ScopedEnvironment environment_;
};

} // namespace zentotest

// Starts an XvfbServer into `server` (a std::unique_ptr<XvfbServer>); without
// one the test is skipped with the reason, or fails on CI. For test bodies and
// fixtures' SetUp.
#define ZENTO_START_XVFB(server)                                                                                       \
    do {                                                                                                               \
        std::string zentoWhyNoXvfb;                                                                                    \
        server = zentotest::XvfbServer::start(zentoWhyNoXvfb);                                                         \
        if (!server) {                                                                                                 \
            if (zentotest::peersAreRequired()) {                                                                       \
                FAIL() << "Xvfb is required on CI: " << zentoWhyNoXvfb;                                                \
            }                                                                                                          \
            GTEST_SKIP() << "No X server for this test: " << zentoWhyNoXvfb;                                           \
        }                                                                                                              \
    } while (false)
