#include "ZentoKit/System/ZentoSuiteCLIBridge.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/DistributedNotificationCenter.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/System/SuiteTasks.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <memory>

namespace zentokit {

namespace {

constexpr std::string_view kDataChangedPrefix = "com.kelvane.suite.datachanged.";

// The watchdog's wait: at least the minimum; a limit too large (or not a
// number) for the clock waits as long as the clock can count.
std::chrono::steady_clock::duration watchdogDelay(double timeoutSeconds) {
    const double seconds =
        std::isnan(timeoutSeconds) ? 0.0 : std::max(timeoutSeconds, double(ZentoSuiteCLIBridge::minimumTimeout.count()));
    // A year is far beyond any caller's limit and well inside the clock's range.
    constexpr double longest = 365.0 * 24 * 3600;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, longest)));
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

// The first line of `text` that holds something besides blanks and tabs, trimmed.
std::optional<std::string> firstMeaningfulLine(std::string_view text) {
    const std::u32string decoded = platform::decodeUTF8(text);
    std::size_t start = 0;
    while (start <= decoded.size()) {
        std::size_t end = start;
        while (end < decoded.size() && !isLineBreak(decoded[end])) ++end;
        const std::u32string_view piece(decoded.data() + start, end - start);
        if (piece.find_first_not_of(U" \t") != std::u32string_view::npos) {
            std::string line = platform::trimmed(platform::encodeUTF8(piece));
            return line;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The watchdog of one run: at the limit SIGTERM to the tool's process group,
// and SIGKILL when the tool is still there after the grace time.
asio::awaitable<void> watch(std::shared_ptr<asio::steady_timer> timer, std::shared_ptr<ZentoProcessCancellation> token,
                            std::shared_ptr<std::atomic<bool>> finished) {
    auto [expired] = co_await timer->async_wait(platform::kAsTuple);
    if (expired || *finished) co_return;
    token->cancel();
    timer->expires_after(ZentoSuiteCLIBridge::terminationGrace);
    auto [graceOver] = co_await timer->async_wait(platform::kAsTuple);
    if (graceOver || *finished) co_return;
    token->kill();
}

asio::awaitable<ZentoSuiteCommandResult> runExecutable(std::filesystem::path executable, std::vector<std::string> arguments,
                                                       double timeoutSeconds) {
    const std::string binaryName = executable.filename().string();
    auto token = std::make_shared<ZentoProcessCancellation>(ZentoProcessCancellation::Scope::processGroup);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, watchdogDelay(timeoutSeconds));
    asio::co_spawn(timer->get_executor(), watch(timer, token, finished), asio::detached);

    auto work = [executable, arguments, token, binaryName]() -> ZentoSuiteCommandResult {
        try {
            const ZentoProcessResult run =
                ZentoProcessRunner::run(executable, arguments, std::nullopt, std::nullopt, true, token.get());
            ZentoSuiteCommandResult result;
            result.succeeded = run.exitCode == 0;
            result.exitCode = run.exitCode;
            result.stdout = platform::trimmed(run.stdoutString());
            result.stderr = platform::trimmed(run.stderrString());
            result.transport = ZentoSuiteCommandTransport::cli(binaryName);
            result.summary = ZentoSuiteCLIBridge::extractSummary(result.stdout, result.stderr, binaryName, run.exitCode);
            return result;
        } catch (const std::exception& error) {
            return ZentoSuiteCommandResult{false, -1, "", error.what(), ZentoSuiteCommandTransport::cli(binaryName),
                                           error.what()};
        }
    };
    ZentoSuiteCommandResult result = co_await suite::onWorkerThread(std::move(work));
    *finished = true;
    timer->cancel();
    co_return result;
}

} // namespace

std::string ZentoSuiteCLIBridge::dataChangedNotificationName(ZentoSuiteApp app) {
    return std::string(kDataChangedPrefix) + lowercasedKey(app);
}

void ZentoSuiteCLIBridge::postDataChanged(ZentoSuiteApp app) {
    platform::DistributedNotificationCenter::post(dataChangedNotificationName(app));
}

asio::awaitable<std::optional<ZentoSuiteCommandResult>>
ZentoSuiteCLIBridge::runCLI(ZentoSuiteCommandEnvelope envelope, std::vector<std::string> extraSearchDirectories,
                            double timeoutSeconds) {
    const auto call = invocation(envelope);
    if (!call) co_return std::nullopt;
    const auto executable = cliExecutableURL(call->targetApp, extraSearchDirectories);
    if (!executable) co_return std::nullopt;
    co_return co_await runExecutable(*executable, call->arguments, timeoutSeconds);
}

asio::awaitable<ZentoSuiteCommandResult> ZentoSuiteCLIBridge::runRawCLI(ZentoSuiteApp app,
                                                                        std::vector<std::string> arguments,
                                                                        std::vector<std::string> extraSearchDirectories,
                                                                        double timeoutSeconds) {
    const auto executable = cliExecutableURL(app, extraSearchDirectories);
    if (!executable) {
        const std::string name(rawValue(app));
        co_return ZentoSuiteCommandResult{false,
                                          127,
                                          "",
                                          name + " CLI binary not found.",
                                          ZentoSuiteCommandTransport::unavailable(),
                                          zentoText(name + " CLI is not installed.", name + " CLI aracı kurulu değil.")};
    }
    co_return co_await runExecutable(*executable, std::move(arguments), timeoutSeconds);
}

std::string ZentoSuiteCLIBridge::extractSummary(std::string_view stdout, std::string_view stderr,
                                                std::string_view binaryName, std::int32_t exitCode) {
    const auto json = nlohmann::json::parse(stdout, nullptr, false);
    if (json.is_object()) {
        for (const char* key : {"summary", "message", "error"}) {
            const auto found = json.find(key);
            if (found != json.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
                return found->get<std::string>();
            }
        }
    } else if (json.is_array()) {
        return std::string(binaryName) + ": " + std::to_string(json.size()) + " item(s)";
    }
    const std::string_view text = exitCode != 0 && !stderr.empty() ? stderr : stdout;
    if (auto line = firstMeaningfulLine(text)) return *line;
    if (exitCode != 0) return std::string(binaryName) + " exited with code " + std::to_string(exitCode) + ".";
    return std::string(binaryName) + " completed.";
}

} // namespace zentokit
