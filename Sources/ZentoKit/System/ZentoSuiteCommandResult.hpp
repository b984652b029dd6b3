#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace zentokit {

// How one command went: run as a child process (with the tool's file name),
// written to the running target's command file, written and the target
// launched, or not delivered at all.
class ZentoSuiteCommandTransport {
public:
    enum class Case { cli, liveDaemonSilentIPC, guiLaunch, unavailable };

    static ZentoSuiteCommandTransport cli(std::string binaryName) {
        return ZentoSuiteCommandTransport(Case::cli, std::move(binaryName));
    }
    static ZentoSuiteCommandTransport liveDaemonSilentIPC() { return ZentoSuiteCommandTransport(Case::liveDaemonSilentIPC); }
    static ZentoSuiteCommandTransport guiLaunch() { return ZentoSuiteCommandTransport(Case::guiLaunch); }
    static ZentoSuiteCommandTransport unavailable() { return ZentoSuiteCommandTransport(Case::unavailable); }

    Case caseValue() const { return case_; }
    // The tool's file name for `cli`, empty otherwise.
    const std::string& binaryName() const { return binaryName_; }

    // Equal cases, and for `cli` equal tool names.
    bool operator==(const ZentoSuiteCommandTransport&) const = default;

private:
    explicit ZentoSuiteCommandTransport(Case value, std::string binaryName = {})
        : case_(value), binaryName_(std::move(binaryName)) {}

    Case case_;
    std::string binaryName_;
};

std::ostream& operator<<(std::ostream& stream, const ZentoSuiteCommandTransport& transport);

// The outcome of one delivery, with a one-line summary for the user.
struct ZentoSuiteCommandResult {
    bool succeeded = false;
    std::int32_t exitCode = 0;
    std::string stdout;
    std::string stderr;
    ZentoSuiteCommandTransport transport = ZentoSuiteCommandTransport::unavailable();
    std::string summary;

    bool operator==(const ZentoSuiteCommandResult&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const ZentoSuiteCommandResult& result);

} // namespace zentokit
