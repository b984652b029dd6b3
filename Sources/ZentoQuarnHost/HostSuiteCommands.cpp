/*
 * Turns the host's `suite send` and `suite status` arguments into an exit status, and serves suite
 * commands that other applications send while the host runs. A one-shot command is parsed into
 * options, executed on the shared command bus and awaited by driving the main executor on the
 * calling thread. In the long-running mode a separate thread drives that same executor, and the
 * listener turns an incoming envelope into a direct action or a run of the `zentoquarn` tool. Work
 * is posted or spawned onto that executor, so a job that blocks there holds up what is queued
 * behind it.
 */
#include "ZentoQuarnHost/HostSuiteCommands.hpp"

#include "ZentoQuarnHost/HostSuiteStatus.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/SessionBus.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/System/ZentoSuiteCLIBridge.hpp"
#include "ZentoKit/System/ZentoSuiteCommandBus.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <charconv>
#include <variant>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <ostream>
#include <pthread.h>

namespace zentoquarn {

namespace {

using zentokit::ZentoSuiteApp;
using zentokit::ZentoSuiteCommandKind;

// The time limit of `suite send` unless --timeout says otherwise, and of the
// product commands the host runs.
constexpr double kDefaultTimeoutSeconds = 45;

const char* const kSendUsage =
    "Usage: zentoquarn-host suite send <kind> [--to <App>] [--pid N] [--name T] [--payload P]\n"
    "                                  [--launch] [--front] [--timeout S]\n"
    "\n"
    "Sends one suite command from ZentoQuarn to the kind's application (or to --to),\n"
    "through its command-line tool or its command file, and prints how it went.\n"
    "  --launch     start the target when it does not run (commands that show something)\n"
    "  --front      bring the target to the front (commands that open a view)\n"
    "  --timeout S  time limit of a command-line run in seconds (default 45)\n";

struct SendOptions {
    // A starting value that never leaves parseSend: it sets the kind from the first argument
    // before it returns the options.
    ZentoSuiteCommandKind kind = ZentoSuiteCommandKind::quarnStartAll;
    // Absent means the application that the kind belongs to; runSuiteCommand fills that in when it
    // calls the bus.
    std::optional<ZentoSuiteApp> to;
    std::optional<std::int32_t> pid;
    std::optional<std::string> name;
    std::optional<std::string> payload;
    bool launch = false;
    bool front = false;
    double timeout = kDefaultTimeoutSeconds;
};

// The other half of parseSend's result. runSuiteCommand prints the message, a blank line and the
// usage text, then returns 2.
struct UsageError {
    std::string message;
};

// Compares without regard to ASCII case, so `--to zentomerlo` finds an application whose raw value
// is "ZentoMerlo". No match gives nullopt, which parseSend reports as a usage error.
std::optional<ZentoSuiteApp> applicationNamed(const std::string& text) {
    for (ZentoSuiteApp app : zentokit::allZentoSuiteApps()) {
        if (platform::equalsIgnoringASCIICase(zentokit::rawValue(app), text)) return app;
    }
    return std::nullopt;
}

// Reads the kind first, then the options from left to right, and returns at the first error. A
// repeated option overwrites the earlier value, so `--timeout 5 --timeout 9` gives 9.
std::variant<SendOptions, UsageError> parseSend(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return UsageError{"suite send needs a command kind"};
    SendOptions options;
    const auto kind = zentokit::zentoSuiteCommandKindFromRawValue(arguments[0]);
    if (!kind) return UsageError{"Unknown command kind: " + arguments[0]};
    options.kind = *kind;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--launch") {
            options.launch = true;
            continue;
        }
        if (option == "--front") {
            options.front = true;
            continue;
        }
        if (option != "--to" && option != "--pid" && option != "--name" && option != "--payload" &&
            option != "--timeout") {
            return UsageError{"Unknown option: " + option};
        }
        // Checked before the index moves on, so an option at the end of the line is reported
        // instead of read past the vector. The next argument is taken whatever it looks like:
        // `--name --launch` sets the name to "--launch" and leaves launch false.
        if (i + 1 >= arguments.size()) return UsageError{option + " needs a value"};
        const std::string& value = arguments[++i];
        if (option == "--to") {
            options.to = applicationNamed(value);
            if (!options.to) return UsageError{"Unknown application: " + value};
        } else if (option == "--pid") {
            const auto pid = platform::parseInteger<std::int32_t>(value);
            if (!pid) {
                return UsageError{"--pid needs a process id, not " + value};
            }
            options.pid = *pid;
        } else if (option == "--timeout") {
            double seconds = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The end pointer must reach the end of the text, which refuses "45s" although 45 was
            // parsed. std::from_chars also accepts "inf" and "nan", hence the isfinite test. Zero
            // passes.
            if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) || seconds < 0) {
                return UsageError{"--timeout needs a number of seconds, not " + value};
            }
            options.timeout = seconds;
        } else if (option == "--name") {
            options.name = value;
        } else {
            options.payload = value;
        }
    }
    return options;
}

// Drives the main executor on this thread until `task` is done.
template <typename T> T awaitOnThisThread(asio::awaitable<T> task) {
    auto& main = platform::MainExecutor::shared();
    std::optional<T> value;
    std::exception_ptr error;
    // The completion handler writes to this function's locals by reference, so the function must
    // not return before the handler has run. The handler runs inside runUntil below, on this same
    // thread, which is why no lock guards the two results.
    asio::co_spawn(main.executor(), std::move(task), [&](std::exception_ptr e, T result) {
        error = e;
        if (!e) value.emplace(std::move(result));
    });
    // The hour is just the length of one wait. If it passes without a result the loop waits again,
    // so this adds no time limit to the task.
    while (!value && !error) {
        main.runUntil([&] { return value.has_value() || error != nullptr; }, std::chrono::hours(1));
    }
    // A failure inside the task surfaces here, in the caller, as if the task had been an ordinary
    // call.
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

// The first of the envelope's name and payload that can be an argument: text
// that begins with "-" would be an option to the command line.
std::optional<std::string> siteArgument(const zentokit::ZentoSuiteCommandEnvelope& envelope) {
    // The name comes before the payload, and a value that is blank or starts with "-" after
    // trimming is passed over. With the name " -x" and the payload " blog " the result is "blog".
    for (const auto& value : {envelope.targetName, envelope.payload}) {
        if (!value) continue;
        std::string text = platform::trimmed(*value);
        if (!text.empty() && text.front() != '-') return text;
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine is started detached and goes on after
// its caller has returned; references would dangle at the first suspension.
asio::awaitable<void> runAndReport(ZentoSuiteCommandKind kind, std::vector<std::string> arguments,
                                   std::function<void(const std::string&)> print) {
    // Our own `zentoquarn` sits beside this program; it is looked up there first.
    std::vector<std::string> besideUs{platform::Bundle::main().executableDirectory().string()};
    const auto result = co_await zentokit::ZentoSuiteCLIBridge::runRawCLI(
        ZentoSuiteApp::zentoQuarn, std::move(arguments), std::move(besideUs), kDefaultTimeoutSeconds);
    print(std::string(zentokit::rawValue(kind)) + ": " + result.summary);
}

} // namespace

std::optional<int> runSuiteCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty() || arguments[0] != "suite") return std::nullopt;
    if (arguments.size() >= 2 && arguments[1] == "status") {
        // The size test above makes begin() + 2 valid; with nothing after "status" it equals end()
        // and the list is empty.
        return runSuiteStatus(std::vector<std::string>(arguments.begin() + 2, arguments.end()), out, err);
    }
    // Past this block there are at least two arguments and the second is "send". A bare `suite
    // send` therefore reaches parseSend with an empty list and ends as a usage error.
    if (arguments.size() < 2 || arguments[1] != "send") {
        err << (arguments.size() < 2 ? std::string("suite needs a command: send or status")
                                     : "Unknown suite command: " + arguments[1])
            << "\n\n"
            << kSendUsage;
        return 2;
    }
    const auto parsed = parseSend(std::vector<std::string>(arguments.begin() + 2, arguments.end()));
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        err << error->message << "\n\n" << kSendUsage;
        return 2;
    }
    const SendOptions& options = std::get<SendOptions>(parsed);
    const auto& bus = zentokit::ZentoSuiteCommandBus::shared();
    const auto result = awaitOnThisThread(bus->execute(
        options.kind, ZentoSuiteApp::zentoQuarn, options.to.value_or(zentokit::targetApplication(options.kind)),
        options.pid, options.name, options.payload, options.launch, options.front, {}, options.timeout));
    // The summary goes to standard output on failure too; the exit status is what tells the two
    // outcomes apart.
    out << result.summary << std::endl;
    if (!result.stderr.empty()) err << result.stderr << std::endl;
    return result.succeeded ? 0 : 1;
}

// The thread is named from outside through its native handle, so the name may appear a moment
// after the thread has started running.
HostMainThread::HostMainThread() {
    thread_ = std::thread([] { platform::MainExecutor::shared().run(); });
    pthread_setname_np(thread_.native_handle(), "main");
}

// The stop is posted, so it takes its turn on the executor instead of cutting into a running job.
// Destroy this object from another thread: a thread cannot join itself.
HostMainThread::~HostMainThread() {
    platform::MainExecutor::shared().post([] { platform::MainExecutor::shared().stop(); });
    thread_.join();
}

// The posted lambda refers to the caller's `job` and `done`, which stay valid because the caller
// blocks here. Calling this from the main thread would deadlock, since the job would be queued
// behind the call that waits for it. `job` must not throw: set_value comes after it and is what
// releases the caller.
void HostMainThread::runAndWait(const std::function<void()>& job) {
    std::promise<void> done;
    platform::MainExecutor::shared().post([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

// Members are destroyed in reverse order: the listening observation goes first, then the bus name,
// and the actions last, so the callbacks' targets outlive what can trigger them.
struct HostSuiteCommands::State {
    Actions actions;
    std::unique_ptr<platform::SessionBusNameClaim> claim;
    std::optional<platform::DistributedNotificationCenter::Observation> listening;

    // Runs `zentoquarn` (beside this program) with `arguments` and prints how it went.
    void runCommandLine(ZentoSuiteCommandKind kind, std::vector<std::string> arguments) {
        // Returns at once; the outcome is printed later. The coroutine gets its own copy of
        // `print`, so it can still report after this State is gone.
        asio::co_spawn(platform::MainExecutor::shared().executor(),
                       runAndReport(kind, std::move(arguments), actions.print), asio::detached);
    }

    void handle(const zentokit::ZentoSuiteCommandEnvelope& envelope) {
        const std::string kind(zentokit::rawValue(envelope.kind));
        actions.print("Suite command " + kind + " from " + std::string(zentokit::rawValue(envelope.sourceApp)));
        switch (envelope.kind) {
        case ZentoSuiteCommandKind::quarnStartAll:
            actions.startAll();
            return;
        case ZentoSuiteCommandKind::quarnStopAll:
            actions.stopAll();
            return;
        case ZentoSuiteCommandKind::quarnOpenSite:
            if (const auto site = siteArgument(envelope)) {
                // siteArgument has ruled out a leading "-", so the tool reads the site as an
                // argument of `open` and not as an option.
                runCommandLine(envelope.kind, {"open", *site});
            } else {
                actions.print(kind + " ignored: it names no site");
            }
            return;
        case ZentoSuiteCommandKind::quarnParkFolder:
        case ZentoSuiteCommandKind::quarnToggleTLS:
            // The same vectors as the command-line route, so both do the same thing.
            if (const auto call = zentokit::ZentoSuiteCLIBridge::invocation(envelope)) {
                runCommandLine(envelope.kind, call->arguments);
            } else {
                actions.print(kind + " ignored: it names no folder");
            }
            return;
        // Takes each kind without a case above, and names the application it belongs to. A newly
        // added kind lands here without a compiler warning until it gets its own case.
        default:
            actions.print(kind + " ignored: it is a command of " +
                          std::string(zentokit::rawValue(zentokit::targetApplication(envelope.kind))));
        }
    }
};

HostSuiteCommands::HostSuiteCommands(Actions actions) : state_(std::make_shared<State>()) {
    // The actions are in place before the name is claimed and listening begins, because handle
    // calls them as soon as an envelope arrives.
    state_->actions = std::move(actions);
    const auto print = state_->actions.print;
    const std::string name = zentokit::bundleIdentifier(ZentoSuiteApp::zentoQuarn);
    // The activation callback holds a copy of `print` and not the state, and posts the line so
    // that it is printed on the main thread whichever thread the callback runs on.
    state_->claim = std::make_unique<platform::SessionBusNameClaim>(name, [print] {
        platform::MainExecutor::shared().post([print] { print("Activated by the desktop (no window to show)"); });
    });
    // Not owning the name is reported but does not end the setup; listening is still attempted
    // below.
    if (!state_->claim->isOwned()) {
        print("Suite bus: " + name + " is not ours (no session bus, or held by another program)");
    }
    // Pickups already queued on the main thread may outlive us: they hold the state weakly.
    const std::weak_ptr<State> weakState = state_;
    state_->listening = zentokit::ZentoSuiteCommandBus::shared()->startListening(
        ZentoSuiteApp::zentoQuarn, [weakState](const zentokit::ZentoSuiteCommandEnvelope& envelope) {
            // The lock keeps State alive for the length of handle. An envelope that arrives after
            // State is gone is dropped without a line.
            if (const auto state = weakState.lock()) state->handle(envelope);
        });
    print(state_->listening->isListening() ? "Suite bus: listening for ZentoQuarn's commands"
                                           : "Suite bus: no session bus, suite commands cannot reach this host");
}

// Gives up the owning reference. If handle is running on the main thread at that moment, its
// locked reference keeps State until it returns, and State is then destroyed there.
HostSuiteCommands::~HostSuiteCommands() = default;

} // namespace zentoquarn
