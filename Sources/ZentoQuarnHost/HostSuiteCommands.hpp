#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zentoquarn {

// `zentoquarn-host suite send <kind> [--to <App>] [--pid N] [--name T]
// [--payload P] [--launch] [--front] [--timeout S]`: delivers one suite command
// from ZentoQuarn (to the kind's own application unless --to names another)
// and prints the summary, and the diagnostic text on standard error.
//
// `arguments` are the host's arguments after the program name. Absent when the
// first one is not "suite"; otherwise the exit status: 0 when the command went
// through, 1 when not, 2 for a usage error.
std::optional<int> runSuiteCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The thread named "main" that drives the kit's main executor while the host
// runs; suite commands are carried out there.
class HostMainThread {
public:
    HostMainThread();
    // Stops the executor once the job under way has finished and joins.
    ~HostMainThread();
    HostMainThread(const HostMainThread&) = delete;
    HostMainThread& operator=(const HostMainThread&) = delete;

    // Runs `job` on the main thread and waits for it.
    void runAndWait(const std::function<void()>& job);

private:
    std::thread thread_;
};

// What the host does while it runs, for the suite's other applications: it
// holds the bus name "com.kelvane.zentoquarn" (so that they see it running),
// listens for ZentoQuarn's commands and carries out the product's kinds.
// Lines it prints go through `print`, from the main thread.
class HostSuiteCommands {
public:
    struct Actions {
        std::function<void()> startAll;
        std::function<void()> stopAll;
        std::function<void(const std::string&)> print;
    };

    explicit HostSuiteCommands(Actions actions);
    ~HostSuiteCommands();
    HostSuiteCommands(const HostSuiteCommands&) = delete;
    HostSuiteCommands& operator=(const HostSuiteCommands&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace zentoquarn
