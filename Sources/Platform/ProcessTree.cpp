#include "Platform/ProcessTree.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace platform {

namespace {

struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    std::uint64_t startTime = 0;
};

// Fields of /proc/<pid>/stat after the command name: state is the first,
// the start time the twentieth.
constexpr int kStartTimeField = 20;

// The state, parent and group fields of /proc/<pid>/stat. The command name
// sits in parentheses and may hold blanks or parentheses itself, so the
// fields are read after its last closing parenthesis.
std::optional<ProcessStat> readStat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    ProcessStat stat;
    long parent = 0;
    long group = 0;
    if (!(fields >> stat.state >> parent >> group)) return std::nullopt;
    stat.parent = static_cast<pid_t>(parent);
    stat.group = static_cast<pid_t>(group);
    std::string field;
    for (int index = 4; index < kStartTimeField && fields >> field; ++index) {
    }
    if (!(fields >> stat.startTime)) return std::nullopt;
    return stat;
}

// Calls `visit` with every process listed in /proc other than `except`.
template <typename Visit> void forEachProcess(pid_t except, Visit visit) {
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::optional<pid_t> id = parseInteger<pid_t>(entry->d_name);
        if (!id || *id <= 0 || *id == except) continue;
        if (const auto stat = readStat(*id)) visit(*id, *stat);
    }
    ::closedir(folder);
}

// Far above any real environment (the kernel bounds it near 2 MiB with the arguments).
constexpr std::uint64_t kMaxEnvironmentBytes = 4ull << 20;

} // namespace

std::vector<pid_t> childProcessIDs(pid_t pid) {
    std::vector<pid_t> children;
    if (pid <= 0) return children;
    forEachProcess(pid, [&](pid_t id, const ProcessStat& stat) {
        if (stat.parent == pid) children.push_back(id);
    });
    return children;
}

std::vector<pid_t> processGroupMembers(pid_t group) {
    std::vector<pid_t> members;
    if (group <= 0) return members;
    forEachProcess(group, [&](pid_t id, const ProcessStat& stat) {
        if (stat.group == group && stat.state != 'Z') members.push_back(id);
    });
    return members;
}

bool isProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    const auto stat = readStat(pid);
    return !stat || stat->state != 'Z';
}

bool processAnswersSignalZero(pid_t pid) {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void signalProcess(pid_t pid, int signal) {
    if (pid > 0) ::kill(pid, signal);
}

std::vector<pid_t> processTreeMembers(pid_t pid) {
    std::vector<pid_t> ids = childProcessIDs(pid);
    for (pid_t member : processGroupMembers(pid)) {
        if (std::find(ids.begin(), ids.end(), member) == ids.end()) ids.push_back(member);
    }
    return ids;
}

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto stat = readStat(pid);
    if (!stat) return std::nullopt;
    return stat->startTime;
}

bool processEnvironmentContains(pid_t pid, std::string_view entry) {
    if (pid <= 0 || entry.empty()) return false;
    // Entries end with a NUL each; the file is readable by the process's own user only.
    const StoredFileContent environment =
        readStoredFile("/proc/" + std::to_string(pid) + "/environ", kMaxEnvironmentBytes);
    if (!environment.isRead()) return false;
    std::string_view rest = environment.bytes;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        if (rest.substr(0, end) == entry) return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

int endRecordedProcessGroup(pid_t group, std::uint64_t leaderStartTime, std::string_view mark,
                            std::chrono::milliseconds grace) {
    constexpr auto kPollInterval = std::chrono::milliseconds(20);
    if (group <= 0) return 0;
    // Each process found, with the start time that names it.
    std::vector<std::pair<pid_t, std::uint64_t>> found;
    if (const auto leader = readStat(group); leader && leader->state != 'Z') {
        if (leader->startTime != leaderStartTime || !processEnvironmentContains(group, mark)) return 0;
        found.emplace_back(group, leader->startTime);
    }
    forEachProcess(group, [&](pid_t id, const ProcessStat& stat) {
        if (stat.group == group && stat.state != 'Z' && processEnvironmentContains(id, mark)) {
            found.emplace_back(id, stat.startTime);
        }
    });
    const auto stillSame = [](const std::pair<pid_t, std::uint64_t>& process) {
        const auto stat = readStat(process.first);
        return stat && stat->state != 'Z' && stat->startTime == process.second;
    };
    for (const auto& process : found) signalProcess(process.first, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::any_of(found.begin(), found.end(), stillSame) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
    }
    for (const auto& process : found) {
        if (stillSame(process)) signalProcess(process.first, SIGKILL);
    }
    return static_cast<int>(found.size());
}

void terminateProcessTrees(const std::vector<std::shared_ptr<Subprocess>>& processes,
                           std::chrono::milliseconds grace) {
    constexpr auto kPollInterval = std::chrono::milliseconds(15);
    const auto alive = [](const std::vector<pid_t>& ids) {
        std::vector<pid_t> found;
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(found), isProcessAlive);
        return found;
    };
    // The members are read before the parents go: once a parent has ended, its
    // children are no longer listed as its own.
    std::vector<pid_t> members;
    for (const auto& process : processes) {
        const std::vector<pid_t> own = processTreeMembers(process->pid());
        members.insert(members.end(), own.begin(), own.end());
    }
    for (const auto& process : processes) {
        if (process->isRunning()) process->terminate();
    }
    for (pid_t member : alive(members)) signalProcess(member, SIGTERM);

    const auto anyRunning = [&] {
        return std::any_of(processes.begin(), processes.end(), [](const auto& process) { return process->isRunning(); }) ||
               !alive(members).empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (anyRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);

    for (const auto& process : processes) {
        if (process->isRunning()) process->sendSignal(SIGKILL);
    }
    for (pid_t member : alive(members)) signalProcess(member, SIGKILL);
    // Reaps a child the kill has already reached.
    for (const auto& process : processes) process->isRunning();
}

} // namespace platform
