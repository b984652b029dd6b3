#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/FilePath.hpp"
#include "Platform/LoopbackPortProbe.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ProcessTree.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Subprocess.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"
#include "ZentoQuarnCore/Engine/PHPWorkerError.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <future>
#include <system_error>
#include <vector>

namespace zentoquarn {

namespace {

constexpr double kMinimumIdleTimeoutSeconds = 1.0;
constexpr double kMinimumReaperPollSeconds = 0.2;
constexpr auto kTerminationGrace = std::chrono::milliseconds(350);
// How often a request for a site whose worker another request is starting
// looks whether that start has ended.
constexpr auto kStartWaitInterval = std::chrono::milliseconds(5);
constexpr auto kReadinessPollInterval = std::chrono::milliseconds(35);
constexpr auto kReadinessConnectTimeout = std::chrono::milliseconds(250);
constexpr std::string_view kPoolThreadName = "com.kelvane.zentoquarn.php";
constexpr std::string_view kServerWorkerCount = "4";

// The worker record: the pool's mark and, per worker, the id and start time
// of its group's leader. Private to the user: it names processes to end.
constexpr std::string_view kRecordMarkKey = "mark";
constexpr std::string_view kRecordWorkersKey = "workers";
constexpr std::string_view kRecordPIDKey = "pid";
constexpr std::string_view kRecordStartTimeKey = "startTime";
constexpr mode_t kRecordFileMode = 0600;
constexpr mode_t kRecordFolderMode = 0700;
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;
// Leftover workers get this long to end on SIGTERM before SIGKILL.
constexpr auto kLeftoverGrace = std::chrono::milliseconds(1000);

// "ZENTOQUARN_WORKER_MARK=" followed by an identifier, as a pool makes it.
bool isWorkerMark(std::string_view entry) {
    const std::string prefix = std::string(PHPWorkerPool::workerMarkName) + "=";
    return entry.starts_with(prefix) && platform::UUID::parse(entry.substr(prefix.size())).has_value();
}

std::chrono::steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

} // namespace

// ----- Leases ---------------------------------------------------------------------

PHPWorkerPool::WorkerLease::WorkerLease(std::weak_ptr<PHPWorkerPool> pool, platform::UUID siteID, ProcessHandle process,
                                        std::uint16_t port)
    : pool_(std::move(pool)), siteID_(siteID), process_(std::move(process)), port_(port) {}

PHPWorkerPool::WorkerLease::WorkerLease(WorkerLease&& other) noexcept
    : pool_(std::move(other.pool_)), siteID_(other.siteID_), process_(std::move(other.process_)), port_(other.port_) {
    other.pool_.reset();
}

PHPWorkerPool::WorkerLease::~WorkerLease() {
    if (auto pool = pool_.lock(); pool && process_) pool->finishRequest(siteID_, process_);
}

// ----- Tracker --------------------------------------------------------------------

PHPWorkerPool::WorkerProcessTracker::WorkerProcessTracker(std::filesystem::path recordPath, std::string mark)
    : recordPath_(std::move(recordPath)), mark_(std::move(mark)) {}

void PHPWorkerPool::WorkerProcessTracker::insert(const ProcessHandle& process) {
    if (process->pid() <= 0) return;
    const std::uint64_t startTime = platform::processStartTime(process->pid()).value_or(0);
    {
        std::lock_guard lock(lock_);
        processes_[process->pid()] = {process, startTime};
    }
    writeRecord();
}

void PHPWorkerPool::WorkerProcessTracker::remove(const ProcessHandle& process) {
    {
        std::lock_guard lock(lock_);
        if (processes_.erase(process->pid()) == 0) return;
    }
    writeRecord();
}

void PHPWorkerPool::WorkerProcessTracker::terminateAllSync() {
    std::map<pid_t, std::pair<ProcessHandle, std::uint64_t>> taken;
    {
        std::lock_guard lock(lock_);
        taken.swap(processes_);
    }
    std::vector<ProcessHandle> processes;
    for (auto& [pid, tracked] : taken) processes.push_back(std::move(tracked.first));
    platform::terminateProcessTrees(processes, kTerminationGrace);
    writeRecord();
}

void PHPWorkerPool::WorkerProcessTracker::writeRecord() {
    std::lock_guard order(recordLock_);
    nlohmann::json workers = nlohmann::json::array();
    {
        std::lock_guard lock(lock_);
        for (const auto& [pid, tracked] : processes_) {
            workers.push_back({{kRecordPIDKey, pid}, {kRecordStartTimeKey, tracked.second}});
        }
    }
    const nlohmann::json record = {{kRecordMarkKey, mark_}, {kRecordWorkersKey, std::move(workers)}};
    try {
        platform::writeFileAtomically(recordPath_, record.dump(), kRecordFileMode, kRecordFolderMode);
    } catch (const std::exception&) {
        // Fails silently: the record only helps a later run clean up after a
        // crash; the workers themselves still end with the program.
    }
}

// ----- Construction and settings ---------------------------------------------------

std::shared_ptr<PHPWorkerPool> PHPWorkerPool::make(std::optional<std::filesystem::path> runtimeDirectory,
                                                   std::optional<std::string> defaultPHPPath, double idleTimeoutSeconds,
                                                   double reaperPollIntervalSeconds) {
    return std::make_shared<PHPWorkerPool>(Token{}, std::move(runtimeDirectory), std::move(defaultPHPPath),
                                           idleTimeoutSeconds, reaperPollIntervalSeconds);
}

PHPWorkerPool::PHPWorkerPool(Token, std::optional<std::filesystem::path> runtimeDirectory,
                             std::optional<std::string> defaultPHPPath, double idleTimeoutSeconds,
                             double reaperPollIntervalSeconds)
    : routerScriptPath_(runtimeDirectory.value_or(ProductIdentity::productFolder() / "runtime") /
                        std::string(routerScriptName)),
      workerRecordPath_(routerScriptPath_.parent_path() / std::string(workerRecordName)),
      idleTimeoutSeconds_(std::max(idleTimeoutSeconds, kMinimumIdleTimeoutSeconds)),
      reaperPollIntervalSeconds_(std::max(reaperPollIntervalSeconds, kMinimumReaperPollSeconds)),
      markEntry_(std::string(workerMarkName) + "=" + platform::UUID().string()),
      tracker_(workerRecordPath_, markEntry_),
      defaultPHPPath_(std::move(defaultPHPPath)),
      runtime_(std::make_unique<platform::ServerRuntime>(std::string(kPoolThreadName), 1)) {
    reaperTimer_.emplace(runtime_->context());
}

PHPWorkerPool::~PHPWorkerPool() {
    endReaper();
    // Retirements still queued are dropped: their processes stay with the
    // tracker, which the host's terminateAllSynchronously reaches.
    runtime_->shutdown();
    reaperTimer_.reset();
}

void PHPWorkerPool::endReaper() {
    {
        std::lock_guard lock(lock_);
        ++reaperGeneration_;
        reaperRunning_ = false;
    }
    // The pool's thread runs one handler at a time: once this one has run,
    // a pass under way has finished, and later ones see the new generation.
    if (runtime_->isRuntimeThread()) return; // called from a pass itself
    std::promise<void> passed;
    auto done = passed.get_future();
    asio::post(runtime_->executor(), [this, &passed] {
        reaperTimer_->cancel();
        passed.set_value();
    });
    done.wait();
}

void PHPWorkerPool::setDefaultPHPPath(std::optional<std::string> path) {
    std::lock_guard lock(lock_);
    defaultPHPPath_ = std::move(path);
}

void PHPWorkerPool::setOnWorkerCountChanged(WorkerCountCallback callback) {
    std::lock_guard lock(lock_);
    onWorkerCountChanged_ = std::make_shared<const WorkerCountCallback>(std::move(callback));
}

void PHPWorkerPool::setOnActiveSiteIDsChanged(ActiveSiteIDsCallback callback) {
    std::lock_guard lock(lock_);
    onActiveSiteIDsChanged_ = std::make_shared<const ActiveSiteIDsCallback>(std::move(callback));
}

int PHPWorkerPool::activeWorkerCount() const { return static_cast<int>(activeSiteIDs().size()); }

std::set<platform::UUID> PHPWorkerPool::activeSiteIDs() const {
    std::lock_guard lock(lock_);
    std::set<platform::UUID> ids;
    for (const auto& [id, worker] : workers_) {
        if (worker.process->isRunning()) ids.insert(id);
    }
    return ids;
}

// ----- Starting workers -----------------------------------------------------------

asio::awaitable<std::uint16_t> PHPWorkerPool::ensureWorkerPort(const LocalSite& site) {
    co_return co_await ensureWorker(site, false, nullptr);
}

asio::awaitable<PHPWorkerPool::WorkerLease> PHPWorkerPool::acquireWorker(const LocalSite& site) {
    ProcessHandle process;
    // A running worker, the usual case, is taken without entering the
    // coroutine that starts one, whose frame is too large to be recycled.
    std::optional<std::uint16_t> port = readyWorker(site, true, &process);
    if (!port) port = co_await ensureWorker(site, true, &process);
    co_return WorkerLease(weak_from_this(), site.id, std::move(process), *port);
}

bool PHPWorkerPool::servesSiteAsAsked(const ActiveWorker& worker, const LocalSite& site) const {
    return worker.ready && worker.requestedPHPPath == site.phpBinaryPath && worker.defaultPHPPath == defaultPHPPath_ &&
           worker.documentRoot == site.documentRoot;
}

std::uint16_t PHPWorkerPool::take(ActiveWorker& worker, bool lease, ProcessHandle* leased) {
    worker.lastUsedAt = Clock::now();
    if (lease) {
        ++worker.requestsInFlight;
        *leased = worker.process;
    }
    return worker.port;
}

std::optional<std::uint16_t> PHPWorkerPool::readyWorker(const LocalSite& site, bool lease, ProcessHandle* leased) {
    if (!documentRoots_.isFolder(site.documentRoot)) throw PHPWorkerError::documentRootMissing(site.documentRoot);
    ProcessHandle candidate;
    {
        std::lock_guard lock(lock_);
        const auto found = workers_.find(site.id);
        if (found == workers_.end() || !servesSiteAsAsked(found->second, site)) return std::nullopt;
        candidate = found->second.process;
    }
    // Asked of the exit watch outside the lock, then taken only if the
    // table still holds the same worker.
    if (!candidate->stillRunning()) return std::nullopt;
    std::lock_guard lock(lock_);
    const auto found = workers_.find(site.id);
    if (found == workers_.end() || !servesSiteAsAsked(found->second, site) || found->second.process != candidate) {
        return std::nullopt;
    }
    return take(found->second, lease, leased);
}

// Hands out the site's worker once it runs with what the site asks for now
// and accepts connections; that takes the table's lock for two look-ups, and
// asks whether the worker still runs (its exit watch) between them, never
// under the lock. Else this request starts the worker: a second request for
// the same site waits for that start, until the worker accepts connections
// or the start failed (then it fails the same way) instead of starting
// another or connecting to a port nobody listens on yet. No lock is held
// while the PHP binary is searched for, the process launched or its port
// awaited.
asio::awaitable<std::uint16_t> PHPWorkerPool::ensureWorker(const LocalSite& site, bool lease, ProcessHandle* leased) {
    // A folder removed under a running worker is reported, as on a start;
    // the executable is only looked for when a worker starts.
    const std::string& documentRoot = site.documentRoot;
    if (!documentRoots_.isFolder(documentRoot)) throw PHPWorkerError::documentRootMissing(documentRoot);
    std::optional<asio::steady_timer> startWait;
    ProcessHandle replaced;
    // A worker that matches the site, once it has been found running: asking
    // whether it runs happens outside the lock.
    ProcessHandle running;
    // The start this request waits for, started by another one.
    std::shared_ptr<StartAttempt> awaited;
    std::shared_ptr<StartAttempt> attempt;
    // Under `lock_`: waits for the site's start under way, or makes this
    // request the one that starts it (true).
    const auto joinOrClaimStart = [&] {
        if (const auto under = starting_.find(site.id); under != starting_.end()) {
            awaited = under->second;
            return false;
        }
        attempt = std::make_shared<StartAttempt>();
        starting_.emplace(site.id, attempt);
        return true;
    };
    for (;;) {
        ProcessHandle candidate;
        {
            std::lock_guard lock(lock_);
            if (awaited && awaited->finished && awaited->failure) std::rethrow_exception(awaited->failure);
            const auto found = workers_.find(site.id);
            if (found != workers_.end() && servesSiteAsAsked(found->second, site)) {
                // Still the worker found running a moment ago: take it.
                if (running && found->second.process == running) co_return take(found->second, lease, leased);
                candidate = found->second.process;
            }
            if (!candidate && joinOrClaimStart()) break;
        }
        if (candidate) {
            // Answered from the exit watch the worker got at its start: no
            // question to the system on every request.
            if (candidate->stillRunning()) {
                running = std::move(candidate);
                continue;
            }
            // Gone: this request starts (or waits for) the next one.
            running.reset();
            std::lock_guard lock(lock_);
            if (joinOrClaimStart()) break;
        }
        if (!startWait) startWait.emplace(co_await asio::this_coro::executor);
        startWait->expires_after(kStartWaitInterval);
        co_await startWait->async_wait(platform::kAsTuple);
    }
    // This request owns the site's start until its worker accepts
    // connections or the start failed; requests waiting for it learn which.
    struct StartClaim {
        PHPWorkerPool& pool;
        platform::UUID siteID;
        std::shared_ptr<StartAttempt> attempt;
        // With the table's lock held; `failure` empty: the worker is ready.
        void end(std::exception_ptr failure) {
            if (attempt->finished) return;
            attempt->failure = std::move(failure);
            attempt->finished = true;
            pool.starting_.erase(siteID);
        }
        ~StartClaim() {
            std::lock_guard lock(pool.lock_);
            end(std::make_exception_ptr(PHPWorkerError::workerFailedToStart("the start was abandoned.")));
        }
    } claim{*this, site.id, attempt};

    try {
        std::optional<std::string> defaultPHP;
        {
            std::lock_guard lock(lock_);
            defaultPHP = defaultPHPPath_;
        }
        const std::optional<std::string> php = resolvePHPBinary(site, defaultPHP);
        if (!php || !platform::isExecutableFile(*php)) throw PHPWorkerError::phpBinaryNotFound();

        {
            std::lock_guard lock(lock_);
            if (auto found = workers_.find(site.id); found != workers_.end()) {
                ActiveWorker& worker = found->second;
                // The same binary found again (only what the site asks for
                // changed its wording): the running worker stays.
                if (worker.ready && worker.process->isRunning() && worker.phpBinaryPath == *php &&
                    worker.documentRoot == documentRoot) {
                    worker.requestedPHPPath = site.phpBinaryPath;
                    worker.defaultPHPPath = defaultPHP;
                    claim.end(nullptr);
                    co_return take(worker, lease, leased);
                }
                replaced = std::move(worker.process);
                workers_.erase(found);
            }
        }
        if (replaced) retireLater(std::move(replaced));

        ensureRouterScript();
        const std::optional<std::uint16_t> port = platform::allocateEphemeralLoopbackPort();
        if (!port) throw PHPWorkerError::portAllocationFailed();

        platform::SubprocessOptions options;
        options.executable = *php;
        options.arguments = {"-S", "127.0.0.1:" + std::to_string(*port), "-t", documentRoot,
                             routerScriptPath_.string()};
        options.workingDirectory = site.rootPath;
        options.environment =
            std::map<std::string, std::string>{{"PHP_CLI_SERVER_WORKERS", std::string(kServerWorkerCount)},
                                               {"ZENTOQUARN_SITE_DOMAIN", site.domain},
                                               {"ZENTOQUARN_PROJECT_ROOT", site.rootPath},
                                               {std::string(workerMarkName),
                                                markEntry_.substr(workerMarkName.size() + 1)}};
        options.discardOutput = true;
        options.ownProcessGroup = true;
        options.endsWithParent = true;
        options.groupEndsWithParent = true;
        const ProcessHandle process = co_await launchOnPoolThread(std::move(options));
        {
            std::lock_guard lock(lock_);
            // Not ready until it accepts connections: requests for the site wait till then.
            workers_[site.id] = ActiveWorker{site.id,      *php,    site.phpBinaryPath, defaultPHP, documentRoot,
                                             *port,        process, Clock::now(),       lease ? 1 : 0, false};
        }
        ensureIdleReaperRunning();
        notifyCount();

        if (co_await waitForTCPReady(*port, process, readinessTimeoutSeconds)) {
            std::lock_guard lock(lock_);
            if (auto found = workers_.find(site.id); found != workers_.end() && found->second.process == process) {
                found->second.ready = true;
            }
            claim.end(nullptr);
            if (lease) *leased = process;
            co_return *port;
        }

        {
            std::lock_guard lock(lock_);
            if (auto found = workers_.find(site.id); found != workers_.end() && found->second.process == process) {
                workers_.erase(found);
            }
        }
        retireLater(process);
        stopIdleReaperIfEmpty();
        notifyCount();
        throw PHPWorkerError::workerFailedToStart("PHP worker on 127.0.0.1:" + std::to_string(*port) +
                                                  " did not become ready.");
    } catch (...) {
        std::lock_guard lock(lock_);
        claim.end(std::current_exception());
        throw;
    }
}

asio::awaitable<PHPWorkerPool::ProcessHandle> PHPWorkerPool::launchOnPoolThread(platform::SubprocessOptions options) {
    // The parent-death signal is tied to the thread that forks: the pool's
    // own thread lives as long as the pool, while a network thread may end
    // with a restart of its server.
    const auto launch = [this, &options]() -> asio::awaitable<ProcessHandle> {
        ProcessHandle process;
        try {
            process = platform::Subprocess::launch(options);
        } catch (const std::system_error& error) {
            throw PHPWorkerError::workerFailedToStart(error.what());
        }
        // The pool's thread learns of the worker's end as it happens.
        process->watchExit(runtime_->executor());
        tracker_.insert(process);
        co_return process;
    };
    co_return co_await asio::co_spawn(runtime_->executor(), launch, asio::use_awaitable);
}

void PHPWorkerPool::finishRequest(const platform::UUID& siteID, const ProcessHandle& process) {
    std::lock_guard lock(lock_);
    auto found = workers_.find(siteID);
    if (found == workers_.end() || found->second.process != process) return;
    found->second.requestsInFlight = std::max(0, found->second.requestsInFlight - 1);
    found->second.lastUsedAt = Clock::now();
}

asio::awaitable<bool> PHPWorkerPool::waitForTCPReady(std::uint16_t port, ProcessHandle process, double timeoutSeconds) {
    using namespace asio::experimental::awaitable_operators;
    const auto deadline = Clock::now() + seconds(timeoutSeconds);
    const auto executor = co_await asio::this_coro::executor;
    const asio::ip::tcp::endpoint worker(asio::ip::make_address_v4("127.0.0.1"), port);
    asio::steady_timer pause(executor);
    while (Clock::now() < deadline && process->isRunning()) {
        asio::ip::tcp::socket probe(executor);
        asio::steady_timer limit(executor, kReadinessConnectTimeout);
        auto connecting = probe.async_connect(worker, platform::kAsTuple);
        auto waiting = limit.async_wait(platform::kAsTuple);
        const auto outcome = co_await (std::move(connecting) || std::move(waiting));
        if (outcome.index() == 0 && !std::get<0>(std::get<0>(outcome))) co_return true;
        pause.expires_after(kReadinessPollInterval);
        co_await pause.async_wait(platform::kAsTuple);
    }
    co_return false;
}

void PHPWorkerPool::ensureRouterScript() {
    // The script is rewritten at every start, so a newer program's router
    // replaces an older one's.
    platform::writeFileAtomically(routerScriptPath_, routerPHPSource);
}

std::optional<std::string> PHPWorkerPool::resolvePHPBinary(const LocalSite& site,
                                                           const std::optional<std::string>& fallback) {
    if (site.phpBinaryPath && platform::isExecutableFile(*site.phpBinaryPath)) return site.phpBinaryPath;
    if (fallback && platform::isExecutableFile(*fallback)) return fallback;
    const std::string candidates[] = {(platform::Paths::home() / "Library/Application Support/Herd/bin/php").string(),
                                      "/opt/homebrew/bin/php", "/usr/local/bin/php", "/usr/bin/php"};
    for (const std::string& candidate : candidates) {
        if (platform::isExecutableFile(candidate)) return candidate;
    }
    if (auto located = zentokit::ZentoBinaryLocator::locate("php", platform::Bundle::main())) return located->string();
    return std::nullopt;
}

// ----- Stopping workers -----------------------------------------------------------

void PHPWorkerPool::retire(const ProcessHandle& process) {
    terminateProcessTree(process);
    tracker_.remove(process);
}

void PHPWorkerPool::retireLater(ProcessHandle process) {
    asio::post(runtime_->executor(), [this, process = std::move(process)] { retire(process); });
}

void PHPWorkerPool::stopWorker(const platform::UUID& siteID) {
    ProcessHandle process;
    {
        std::lock_guard lock(lock_);
        auto found = workers_.find(siteID);
        if (found == workers_.end()) return;
        process = std::move(found->second.process);
        workers_.erase(found);
    }
    retire(process);
    stopIdleReaperIfEmpty();
    notifyCount();
}

void PHPWorkerPool::stopAll() {
    // A reaper pass under way finishes first, so no callback arrives after
    // this returns: the owner may tear down what its callbacks use.
    endReaper();
    std::map<platform::UUID, ActiveWorker> taken;
    {
        std::lock_guard lock(lock_);
        taken.swap(workers_);
    }
    for (const auto& [id, worker] : taken) retire(worker.process);
    notifyCount();
}

int PHPWorkerPool::reapIdleWorkers(Clock::time_point now) {
    std::vector<ProcessHandle> reaped;
    {
        std::lock_guard lock(lock_);
        for (auto entry = workers_.begin(); entry != workers_.end();) {
            const ActiveWorker& worker = entry->second;
            const bool running = worker.process->isRunning();
            const bool idle = worker.requestsInFlight == 0 && now - worker.lastUsedAt >= seconds(idleTimeoutSeconds_);
            if (!running || idle) {
                reaped.push_back(worker.process);
                entry = workers_.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (const ProcessHandle& process : reaped) retire(process);
    if (!reaped.empty()) notifyCount();
    stopIdleReaperIfEmpty();
    return static_cast<int>(reaped.size());
}

void PHPWorkerPool::terminateAllSynchronously() { tracker_.terminateAllSync(); }

int PHPWorkerPool::endLeftoverWorkers() {
    const platform::StoredFileContent stored = platform::readStoredFile(workerRecordPath_, kMaxRecordBytes);
    int ended = 0;
    // Only a record this user wrote and no one else could have changed names
    // processes to end; a broken one names none.
    if (stored.isRead() && stored.isPrivateToThisUser()) {
        const nlohmann::json record = nlohmann::json::parse(stored.bytes, nullptr, false);
        const auto mark = record.is_object() ? record.find(kRecordMarkKey) : record.end();
        const auto workers = record.is_object() ? record.find(kRecordWorkersKey) : record.end();
        // A mark of any other form could match processes that are not ours.
        const bool markIsOurs = mark != record.end() && mark->is_string() &&
                                isWorkerMark(mark->get_ref<const std::string&>());
        if (markIsOurs && workers != record.end() && workers->is_array()) {
            for (const nlohmann::json& worker : *workers) {
                const auto pid = worker.is_object() ? worker.find(kRecordPIDKey) : worker.end();
                const auto startTime = worker.is_object() ? worker.find(kRecordStartTimeKey) : worker.end();
                if (pid == worker.end() || startTime == worker.end() || !pid->is_number_integer() ||
                    !startTime->is_number_unsigned()) {
                    continue;
                }
                ended += platform::endRecordedProcessGroup(pid->get<pid_t>(), startTime->get<std::uint64_t>(),
                                                           mark->get_ref<const std::string&>(), kLeftoverGrace);
            }
        }
    }
    // The earlier run's record is replaced by this pool's own.
    if (stored.status != platform::StoredFileContent::Status::missing) tracker_.writeRecord();
    return ended;
}

void PHPWorkerPool::terminateProcessTree(const ProcessHandle& process) {
    platform::terminateProcessTrees({process}, kTerminationGrace);
}

// ----- Reaper and callbacks -------------------------------------------------------

void PHPWorkerPool::ensureIdleReaperRunning() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lock_);
        if (reaperRunning_ || workers_.empty()) return;
        reaperRunning_ = true;
        generation = ++reaperGeneration_;
    }
    asio::post(runtime_->executor(), [this, generation] { scheduleReaperPass(generation); });
}

void PHPWorkerPool::stopIdleReaperIfEmpty() {
    std::lock_guard lock(lock_);
    if (!workers_.empty() || !reaperRunning_) return;
    // The timer still pending finds the generation changed and ends.
    ++reaperGeneration_;
    reaperRunning_ = false;
}

void PHPWorkerPool::scheduleReaperPass(std::uint64_t generation) {
    const auto current = [this, generation] {
        std::lock_guard lock(lock_);
        return reaperGeneration_ == generation;
    };
    if (!current()) return;
    reaperTimer_->expires_after(seconds(reaperPollIntervalSeconds_));
    reaperTimer_->async_wait([this, generation, current](const asio::error_code& error) {
        if (error || !current()) return;
        reapIdleWorkers(Clock::now());
        {
            std::lock_guard lock(lock_);
            if (reaperGeneration_ != generation) return;
            if (workers_.empty()) {
                reaperRunning_ = false;
                ++reaperGeneration_;
                return;
            }
        }
        scheduleReaperPass(generation);
    });
}

void PHPWorkerPool::notifyCount() {
    std::shared_ptr<const WorkerCountCallback> onCount;
    std::shared_ptr<const ActiveSiteIDsCallback> onSites;
    {
        std::lock_guard lock(lock_);
        onCount = onWorkerCountChanged_;
        onSites = onActiveSiteIDsChanged_;
    }
    const std::set<platform::UUID> ids = activeSiteIDs();
    if (onCount && *onCount) (*onCount)(static_cast<int>(ids.size()));
    if (onSites && *onSites) (*onSites)(ids);
}

} // namespace zentoquarn
