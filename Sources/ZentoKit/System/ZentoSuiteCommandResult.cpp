/*
 * Prints a command's transport and result as one piece of text for logs and test output, with the
 * result printer relying on the transport printer.
 */
#include "ZentoKit/System/ZentoSuiteCommandResult.hpp"

namespace zentokit {

std::ostream& operator<<(std::ostream& stream, const ZentoSuiteCommandTransport& transport) {
    switch (transport.caseValue()) {
    case ZentoSuiteCommandTransport::Case::cli:
        return stream << "cli(" << transport.binaryName() << ")";
    case ZentoSuiteCommandTransport::Case::liveDaemonSilentIPC:
        return stream << "liveDaemonSilentIPC";
    case ZentoSuiteCommandTransport::Case::guiLaunch:
        return stream << "guiLaunch";
    // Leaves the switch so that the return after it also covers a value outside the enum.
    case ZentoSuiteCommandTransport::Case::unavailable:
        break;
    }
    return stream << "unavailable";
}

// The success flag prints as 1 or 0 unless the stream has boolalpha set.
std::ostream& operator<<(std::ostream& stream, const ZentoSuiteCommandResult& result) {
    return stream << "{succeeded " << result.succeeded << ", exit " << result.exitCode << ", stdout \""
                  << result.stdout << "\", stderr \"" << result.stderr << "\", " << result.transport << ", \""
                  << result.summary << "\"}";
}

} // namespace zentokit
