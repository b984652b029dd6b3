#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZentoKit/System/ZentoSuiteApp.hpp"
#include "ZentoKit/System/ZentoSuiteCLIInvocation.hpp"
#include "ZentoKit/System/ZentoSuiteCommandEnvelope.hpp"
#include "ZentoKit/System/ZentoSuiteCommandResult.hpp"

namespace zentokit {

// Runs a sibling application's command-line tool under a time limit and turns
// what it printed into a one-line result; also names and posts the suite's
// data-changed notification.
struct ZentoSuiteCLIBridge {
    // The shortest time a tool is given, whatever the caller asks.
    static constexpr std::chrono::seconds minimumTimeout{1};
    // How long a tool has to end after the SIGTERM at the limit before its
    // process group is killed.
    static constexpr std::chrono::seconds terminationGrace{2};

    // "com.kelvane.suite.datachanged." followed by the lowercased key.
    static std::string dataChangedNotificationName(ZentoSuiteApp app);
    // Tells the other applications that `app`'s data changed.
    static void postDataChanged(ZentoSuiteApp app);

    // The tool call a headless command stands for, or nothing when the kind has
    // no command-line form or lacks the values its row needs. A payload or name
    // that begins with "-" would be read by the tool as an option, so it counts
    // as absent here.
    static std::optional<ZentoSuiteCLIInvocation> invocation(const ZentoSuiteCommandEnvelope& envelope);

    // Maps the envelope, finds the tool and runs it; nothing when either step
    // gives nothing. Once a tool is found there is always a result.
    static asio::awaitable<std::optional<ZentoSuiteCommandResult>>
    runCLI(ZentoSuiteCommandEnvelope envelope, std::vector<std::string> extraSearchDirectories, double timeoutSeconds);

    // Runs `arguments` against `app`'s tool; exit code 127 when there is none.
    static asio::awaitable<ZentoSuiteCommandResult> runRawCLI(ZentoSuiteApp app, std::vector<std::string> arguments,
                                                              std::vector<std::string> extraSearchDirectories,
                                                              double timeoutSeconds);

    // One line for the user from a tool's (trimmed) output: a JSON object's
    // "summary", "message" or "error", a JSON array's item count, else the
    // first non-blank line of standard error (on failure) or standard output.
    static std::string extractSummary(std::string_view stdout, std::string_view stderr, std::string_view binaryName,
                                      std::int32_t exitCode);
};

} // namespace zentokit
