#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zentoquarn {

// The outcome of one loopback self-test (DNS, HTTP and HTTPS probes); never stored.
struct SelfTestResult {
    // When the result was assembled, after the last probe finished.
    std::chrono::system_clock::time_point timestamp;
    bool dnsLoopbackOK;
    // First IPv4 address of the answer, also when it is not 127.0.0.1.
    std::optional<std::string> dnsResolvedIP;
    // 0 when the probe failed.
    double dnsLatencyMs;
    bool httpLoopbackOK;
    std::optional<int> httpStatusCode;
    double httpLatencyMs;
    bool httpsLoopbackOK;
    std::optional<int> httpsStatusCode;
    double httpsLatencyMs;
    // Absent when the HTTPS probe did not run.
    std::optional<std::string> httpsTLSDetail;
    std::string notes;

    // A test that skipped the HTTPS probe never counts as passed.
    bool allPassed() const { return dnsLoopbackOK && httpLoopbackOK && httpsLoopbackOK; }

    bool operator==(const SelfTestResult&) const = default;
};

} // namespace zentoquarn
