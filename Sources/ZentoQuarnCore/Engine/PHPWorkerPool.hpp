#pragma once

#include "Platform/FolderPresence.hpp"
#include "Platform/ServerRuntime.hpp"
#include "Platform/UUID.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace platform {
class Subprocess;
struct SubprocessOptions;
} // namespace platform

namespace zentoquarn {

// One PHP built-in server per PHP site, started on the first request on an
// ephemeral loopback port with the router script, reused while the site keeps
// its PHP executable and document root, stopped after an idle time, and
// stopped as a whole process tree (PHP and the workers it forks).
//
// A running worker is handed out after a look-up in the table alone: its PHP
// binary was found when it started and stays with it while the site asks for
// the same one. One request at a time starts a site's worker (others for that
// site wait for it without blocking their thread); no lock is held while a
// binary is searched for, a process launched, its port awaited or a process
// ended, and a worker replaced or failed on the way is stopped on the pool's
// own thread, so a request never waits for a process to end. The idle reaper is a timer on that thread while the table is not
// empty. Callbacks are called outside the pool's locks.
//
// Workers end with the program however it ends: each is launched from the
// pool's own thread with a parent-death signal for its whole process group,
// and a record in the runtime folder names the running ones, so that the
// next run can end what a crash left (`endLeftoverWorkers`).
class PHPWorkerPool : public std::enable_shared_from_this<PHPWorkerPool> {
    struct Token {};

public:
    using Clock = std::chrono::steady_clock;
    using ProcessHandle = std::shared_ptr<platform::Subprocess>;
    using WorkerCountCallback = std::function<void(int)>;
    using ActiveSiteIDsCallback = std::function<void(const std::set<platform::UUID>&)>;

    static constexpr std::string_view routerScriptName = "zentoquarn-router.php";
    // The router the built-in server runs before every request.
    static const std::string_view routerPHPSource;

    static constexpr double readinessTimeoutSeconds = 2.5;
    // The record of running workers, beside the router script.
    static constexpr std::string_view workerRecordName = "php-workers.json";
    // Set in every worker's environment to a value of this pool's own: what
    // proves a process found later to be one of its workers.
    static constexpr std::string_view workerMarkName = "ZENTOQUARN_WORKER_MARK";

    // Holds a worker busy for one forwarded request: while any lease is alive
    // the reaper leaves the worker running, and the idle time starts again
    // when the last one ends.
    class WorkerLease {
    public:
        // A lease on no worker (port 0); ending it does nothing.
        WorkerLease() = default;
        WorkerLease(std::weak_ptr<PHPWorkerPool> pool, platform::UUID siteID, ProcessHandle process,
                    std::uint16_t port);
        WorkerLease(WorkerLease&& other) noexcept;
        WorkerLease& operator=(WorkerLease&&) = delete;
        WorkerLease(const WorkerLease&) = delete;
        ~WorkerLease();
        std::uint16_t port() const { return port_; }

    private:
        std::weak_ptr<PHPWorkerPool> pool_;
        platform::UUID siteID_;
        ProcessHandle process_;
        std::uint16_t port_ = 0;
    };

    // `runtimeDirectory` absent: "<product folder>/runtime". The idle time is
    // at least 1 s and the reaper period at least 0.2 s. Nothing is created on disk.
    static std::shared_ptr<PHPWorkerPool> make(std::optional<std::filesystem::path> runtimeDirectory,
                                               std::optional<std::string> defaultPHPPath, double idleTimeoutSeconds,
                                               double reaperPollIntervalSeconds);
    PHPWorkerPool(Token, std::optional<std::filesystem::path> runtimeDirectory,
                  std::optional<std::string> defaultPHPPath, double idleTimeoutSeconds,
                  double reaperPollIntervalSeconds);
    // Ends the reaper. Workers still running are killed with their handles;
    // the host calls stopAll or terminateAllSynchronously before.
    ~PHPWorkerPool();
    PHPWorkerPool(const PHPWorkerPool&) = delete;
    PHPWorkerPool& operator=(const PHPWorkerPool&) = delete;

    void setDefaultPHPPath(std::optional<std::string> path);
    void setOnWorkerCountChanged(WorkerCountCallback callback);
    void setOnActiveSiteIDsChanged(ActiveSiteIDsCallback callback);

    int activeWorkerCount() const;
    std::set<platform::UUID> activeSiteIDs() const;

    // The port of the site's running worker, starting one when needed. Throws
    // PHPWorkerError, or std::filesystem::filesystem_error when the router
    // script cannot be written.
    asio::awaitable<std::uint16_t> ensureWorkerPort(const LocalSite& site);
    // The same, holding the worker busy until the lease ends.
    asio::awaitable<WorkerLease> acquireWorker(const LocalSite& site);

    void stopWorker(const platform::UUID& siteID);
    // Stops every worker; once it returns, the reaper has ended and no
    // callback is called any more until a worker starts again.
    void stopAll();
    // Stops workers whose process ended or that sat idle for the time-out;
    // a worker with a request in flight is never stopped while it runs.
    int reapIdleWorkers(Clock::time_point now);

    // Kills every worker tree without entering the pool; callable from any
    // thread (for the moment the program quits). The table is left as it is.
    void terminateAllSynchronously();

    // Ends the worker groups that the record of an earlier run names and
    // that provably are those workers (the leader's recorded start time, the
    // run's mark in each process's environment); anything else is left
    // alone. For the host's start, before any worker of its own runs and
    // while it is the only host of this user. Returns how many processes
    // it ended.
    int endLeftoverWorkers();
    const std::filesystem::path& workerRecordPath() const { return workerRecordPath_; }

    const std::filesystem::path& routerScriptPath() const { return routerScriptPath_; }
    double idleTimeoutSeconds() const { return idleTimeoutSeconds_; }
    double reaperPollIntervalSeconds() const { return reaperPollIntervalSeconds_; }

    // SIGTERM to the process and its direct children, SIGKILL to whatever
    // still runs 0.35 s later.
    static void terminateProcessTree(const ProcessHandle& process);
    // Whether 127.0.0.1:`port` accepts a connection before the time-out, while
    // the process runs; tried every 35 ms, without blocking the caller's thread.
    static asio::awaitable<bool> waitForTCPReady(std::uint16_t port, ProcessHandle process, double timeoutSeconds);

private:
    struct ActiveWorker {
        platform::UUID siteID;
        // The binary found at the start, for what the site and the pool's
        // default asked for then.
        std::string phpBinaryPath;
        std::optional<std::string> requestedPHPPath;
        std::optional<std::string> defaultPHPPath;
        std::string documentRoot;
        std::uint16_t port = 0;
        ProcessHandle process;
        Clock::time_point lastUsedAt;
        int requestsInFlight = 0;
        // It accepts connections: until then requests wait for its start.
        bool ready = false;
    };

    // One start of a site's worker, which requests for the site wait for.
    struct StartAttempt {
        bool finished = false;
        std::exception_ptr failure; // empty once the worker is ready
    };

    // The processes to kill at shutdown, reachable without the pool's lock,
    // and their record on disk (leader id, start time, the pool's mark).
    class WorkerProcessTracker {
    public:
        WorkerProcessTracker(std::filesystem::path recordPath, std::string mark);
        void insert(const ProcessHandle& process);
        void remove(const ProcessHandle& process);
        void terminateAllSync();
        // Rewrites the record with the processes tracked now.
        void writeRecord();

    private:
        std::mutex lock_;
        std::map<pid_t, std::pair<ProcessHandle, std::uint64_t>> processes_; // with its start time
        // Orders the record's writes, so that the last one holds the newest set.
        std::mutex recordLock_;
        const std::filesystem::path recordPath_;
        const std::string mark_;
    };

    asio::awaitable<std::uint16_t> ensureWorker(const LocalSite& site, bool lease, ProcessHandle* leased);
    // What `ensureWorker` finds without waiting: the port of the site's
    // worker when one is ready, runs and matches the site (leased when
    // `lease`), else nothing. Throws as `ensureWorker` for a missing folder.
    std::optional<std::uint16_t> readyWorker(const LocalSite& site, bool lease, ProcessHandle* leased);
    // With `lock_` held: whether `worker` is ready and serves the site as it
    // asks now; and the worker taken for one more request.
    bool servesSiteAsAsked(const ActiveWorker& worker, const LocalSite& site) const;
    static std::uint16_t take(ActiveWorker& worker, bool lease, ProcessHandle* leased);
    // Launches on the pool's thread, which the workers' parent-death signal is tied to.
    asio::awaitable<ProcessHandle> launchOnPoolThread(platform::SubprocessOptions options);
    void finishRequest(const platform::UUID& siteID, const ProcessHandle& process);
    void retire(const ProcessHandle& process);
    // `retire` on the pool's thread, for callers that must not wait for it.
    void retireLater(ProcessHandle process);
    void ensureIdleReaperRunning();
    void stopIdleReaperIfEmpty();
    // Stops the reaper and waits for a pass under way.
    void endReaper();
    void scheduleReaperPass(std::uint64_t generation);
    void ensureRouterScript();
    // The site's own binary, else the pool's default `fallback`, else the first one found on the machine.
    static std::optional<std::string> resolvePHPBinary(const LocalSite& site,
                                                       const std::optional<std::string>& fallback);
    void notifyCount();

    const std::filesystem::path routerScriptPath_;
    const std::filesystem::path workerRecordPath_;
    const double idleTimeoutSeconds_;
    const double reaperPollIntervalSeconds_;
    // workerMarkName=<a value of this pool's own>, as the workers' environment holds it.
    const std::string markEntry_;
    WorkerProcessTracker tracker_;
    // Whether each site's document root is there, looked at again only
    // after something on its path changed.
    platform::FolderPresence documentRoots_;

    mutable std::mutex lock_;
    std::map<platform::UUID, ActiveWorker> workers_;
    // Sites whose worker a request is starting, so two requests for one site start one worker.
    std::map<platform::UUID, std::shared_ptr<StartAttempt>> starting_;
    std::optional<std::string> defaultPHPPath_;
    std::shared_ptr<const WorkerCountCallback> onWorkerCountChanged_;
    std::shared_ptr<const ActiveSiteIDsCallback> onActiveSiteIDsChanged_;
    // The pool's own thread: retiring workers and the idle reaper's timer.
    std::unique_ptr<platform::ServerRuntime> runtime_;
    std::optional<asio::steady_timer> reaperTimer_; // used on `runtime_` only
    bool reaperRunning_ = false;
    std::uint64_t reaperGeneration_ = 0;
};

} // namespace zentoquarn
