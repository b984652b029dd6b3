// status and selftest: what runs, seen from the outside. Neither writes a
// file nor posts a notification; status only clears away what runs of ours
// killed at work left in the temporary folder (private keys among it).

#include "Platform/ServerRuntime.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"
#include "ZentoQuarnCore/Services/LocalServicesOrchestrator.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace zentoquarn {

namespace {

// Applies to each probe. cmdStatus makes up to four, one after the other, so they can add about
// 600 ms when each uses its full time.
constexpr int kPortProbeTimeoutMs = 150;

// Runs the loopback self-test on threads of its own and waits for it.
SelfTestResult runSelfTest(ZentoQuarnCLIRunner& runner, const ZentoQuarnSettings& settings) {
    platform::ServerRuntime runtime("zentoquarn.selftest", 1);
    // Stays empty when the HTTPS server is switched off; cmdSelfTest then leaves HTTPS out of both
    // its report and its verdict.
    std::optional<std::uint16_t> httpsPort;
    if (settings.enableHTTPSServer) {
        httpsPort = settings.httpsPort;
    }
    // Starts the coroutine on the runtime's single thread and hands back a future, which lets this
    // ordinary function wait for it.
    auto result = asio::co_spawn(runtime.executor(),
                                 runner.bridge.runSelfTest(settings.dnsPort, settings.httpPort, httpsPort,
                                                           settings.primaryTLD, &runner.tlsManager),
                                 asio::use_future);
    // Blocks until the self-test ends, and rethrows an exception that left the coroutine. The
    // caller must not be on the runtime's own thread, which would then wait for itself.
    SelfTestResult outcome = result.get();
    // Only after the result is in: the coroutine needs the runtime's thread to finish, and get()
    // would have nothing to wait for without it.
    runtime.shutdown();
    return outcome;
}

std::string serverLine(std::string_view label, std::uint16_t port, std::string_view state) {
    return "  " + std::string(label) + ": 127.0.0.1:" + std::to_string(port) + " [" + std::string(state) + "]\n";
}

std::string milliseconds(double value) {
    char text[64];
    // One decimal place, so 12.34 becomes "12.3". The size argument makes snprintf cut off a
    // longer text instead of writing past the buffer.
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A dash stands for a probe that brought back no status code.
std::string codeText(const std::optional<int>& code) { return code ? std::to_string(*code) : "-"; }

std::string_view verdict(bool passed) { return passed ? "PASS" : "FAIL"; }

} // namespace

// Gathers all states first, then prints one report. A server that is down does not make the
// command fail; only an unreadable settings or sites file does. It saves nothing and so takes no
// update lock.
int ZentoQuarnCLIRunner::cmdStatus(const CommandArguments& /*args*/) {
    QuarnTLSManager::removeWhatKilledRunsLeft();
    const ZentoQuarnSettings settings = store.loadSettings();
    const SiteRegistrySnapshot registry = store.loadRegistry();
    const SystemBridgeStatus bridgeStatus = bridge.inspectStatus(settings, tlsManager);

    const bool httpUp = LocalServicesOrchestrator::isLoopbackPortOpen(settings.httpPort, kPortProbeTimeoutMs);
    // With the HTTPS server switched off the port is not probed at all, and the report says
    // DISABLED instead of DOWN.
    const bool httpsUp = settings.enableHTTPSServer &&
                         LocalServicesOrchestrator::isLoopbackPortOpen(settings.httpsPort, kPortProbeTimeoutMs);
    const bool smtpUp = LocalServicesOrchestrator::isLoopbackPortOpen(settings.smtpPort, kPortProbeTimeoutMs);
    const bool dumpUp = LocalServicesOrchestrator::isLoopbackPortOpen(settings.dumpPort, kPortProbeTimeoutMs);
    // Run here for the DNS line alone: the other servers' lines come from the port probes above,
    // and the rest of the result is not used.
    const SelfTestResult selfTest = runSelfTest(*this, settings);

    std::string tlds;
    for (const std::string& tld : settings.allConfiguredTLDs()) {
        // The first TLD gets no comma: "test" and "lan" become "*.test, *.lan".
        tlds += (tlds.empty() ? "*." : ", *.") + tld;
    }
    const auto httpsSites = std::count_if(registry.sites.begin(), registry.sites.end(),
                                          [](const LocalSite& site) { return site.httpsEnabled; });
    auto upDown = [](bool up) { return up ? "UP" : "DOWN"; };

    // An unreadable file is not an empty one: the report says so, the reason
    // goes to standard error as `sites` gives it, and the status fails. The
    // servers' part is still worth showing.
    const auto unreadableSites = store.sitesFileError();
    // Unlike an unreadable sites file, this one does not show in the report itself, only in the
    // error line and the exit status.
    const auto unreadableSettings = store.settingsFileError();

    std::string report = "ZentoQuarn Status\n";
    report += "  Wildcard TLDs : " + tlds + "\n";
    if (unreadableSites) {
        report += "  Sites         : unknown, " + std::string(SiteRegistryStore::sitesFileName) + " cannot be read\n";
    } else {
        report += "  Sites         : " + std::to_string(registry.sites.size()) + " total (" +
                  std::to_string(httpsSites) + " HTTPS) · " + std::to_string(registry.parkedFolders.size()) +
                  " parked folders\n";
    }
    report += serverLine("DNS           ", settings.dnsPort, upDown(selfTest.dnsLoopbackOK));
    report += serverLine("HTTP          ", settings.httpPort, upDown(httpUp));
    report += serverLine("HTTPS         ", settings.httpsPort,
                         settings.enableHTTPSServer ? upDown(httpsUp) : "DISABLED");
    report += serverLine("SMTP Catcher  ", settings.smtpPort, upDown(smtpUp));
    report += serverLine("Dump Server   ", settings.dumpPort, upDown(dumpUp));
    report += "  DNS Resolver  : " + std::string(rawValue(bridgeStatus.resolverStatus)) + " — " +
              bridgeStatus.resolverDetail + "\n";
    report += "  Port 80/443   : " + std::string(rawValue(bridgeStatus.port80Status)) + " — " +
              bridgeStatus.portBridgeDetail + "\n";
    report += "  Root CA Trust : " + std::string(rawValue(bridgeStatus.caTrustStatus)) + " — " +
              bridgeStatus.caDetail + "\n";
    // Flushed so that the report comes out before the error lines below when both streams go to
    // the same terminal.
    std::cout << report << std::flush;
    for (const auto& unreadable : {unreadableSettings, unreadableSites}) {
        if (unreadable) {
            std::cerr << "Error reading " << unreadable->path().filename().string() << ": " << unreadable->what()
                      << '\n';
        }
    }
    return unreadableSites || unreadableSettings ? 1 : 0;
}

// Unlike cmdStatus, this fails when a server does not answer properly, which makes the exit status
// usable as a check in scripts.
int ZentoQuarnCLIRunner::cmdSelfTest(const CommandArguments& /*args*/) {
    const ZentoQuarnSettings settings = store.loadSettings();
    const SelfTestResult result = runSelfTest(*this, settings);

    std::string report = "DNS   : " + std::string(verdict(result.dnsLoopbackOK)) + " (" +
                         milliseconds(result.dnsLatencyMs) + " ms)\n";
    report += "HTTP  : " + std::string(verdict(result.httpLoopbackOK)) + " (" + codeText(result.httpStatusCode) +
              " · " + milliseconds(result.httpLatencyMs) + " ms)\n";
    if (settings.enableHTTPSServer) {
        report += "HTTPS : " + std::string(verdict(result.httpsLoopbackOK)) + " (" +
                  codeText(result.httpsStatusCode) + " · " + milliseconds(result.httpsLatencyMs) + " ms · " +
                  result.httpsTLSDetail.value_or("") + ")\n";
    }
    report += "Notes : " + result.notes + "\n";
    std::cout << report;

    // HTTPS counts only while its server is enabled. With DNS and HTTP passing and HTTPS failing,
    // the command answers 1 if the server is enabled and 0 if it is switched off.
    const bool passed =
        result.dnsLoopbackOK && result.httpLoopbackOK && (!settings.enableHTTPSServer || result.httpsLoopbackOK);
    return passed ? 0 : 1;
}

} // namespace zentoquarn
