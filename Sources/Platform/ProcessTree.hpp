#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

class Subprocess;

// The process ids of the direct children of `pid`, read from /proc (each
// process's parent id); ids of 0 or below and `pid` itself are never listed.
// An id of 0 or below has no children.
std::vector<pid_t> childProcessIDs(pid_t pid);

// The live (not zombie) members of process group `group`, other than `group`
// itself; none for an id of 0 or below.
std::vector<pid_t> processGroupMembers(pid_t group);

// Whether `pid` names a live process: a signal 0 to it succeeds or fails only
// for lack of permission, and it is not a zombie (a zombie has exited; only
// its exit status is left for its parent to collect).
bool isProcessAlive(pid_t pid);

// Only the signal-0 test: above 0, and a signal 0 to it succeeds or fails only
// for lack of permission. A zombie still counts.
bool processAnswersSignalZero(pid_t pid);

// Sends `signal` to `pid` when it is above 0; a process that is gone is no error.
void signalProcess(pid_t pid, int signal);

// The processes `pid` may have forked: its direct children, and whatever else
// still runs in its process group (children of a parent that crashed are no
// longer its children, but remain in the group).
std::vector<pid_t> processTreeMembers(pid_t pid);

// When `pid` started, in clock ticks after the system's boot (/proc/<pid>/stat):
// with the id, it names one process for sure, as ids are reused. Absent when
// no such process is listed.
std::optional<std::uint64_t> processStartTime(pid_t pid);

// Whether `entry` ("NAME=value") is one of the process's environment entries
// as it started. False when they cannot be read, as for another user's process.
bool processEnvironmentContains(pid_t pid, std::string_view entry);

// Ends what an earlier run of a program left of a process group it had
// started and recorded: the leader `group` while it is still the recorded
// process (`leaderStartTime`), and every member of the group, each only when
// its environment holds `mark`. A leader whose id now names another process
// leaves the whole group alone. SIGTERM first, SIGKILL `grace` later to those
// that still run as the same processes. Returns how many it signalled.
int endRecordedProcessGroup(pid_t group, std::uint64_t leaderStartTime, std::string_view mark,
                            std::chrono::milliseconds grace);

// Ends each child process with everything it forked: SIGTERM to the children
// and to the members of their trees, then SIGKILL to whatever still runs
// `grace` later. Returns once all of them are gone or killed; a child that
// has exited is reaped. Blocks the calling thread for up to `grace`.
void terminateProcessTrees(const std::vector<std::shared_ptr<Subprocess>>& processes,
                           std::chrono::milliseconds grace);

} // namespace platform
