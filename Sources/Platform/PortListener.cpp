#include "Platform/PortListener.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// The state column of a socket table row for a listening socket.
constexpr std::string_view kListenState = "0A";

// Adds the socket inodes of the rows listening on `port`; false when the table cannot be read.
bool collectListeningInodes(const std::filesystem::path& table, std::uint16_t port, std::set<std::string>& inodes) {
    std::ifstream stream(table);
    if (!stream) {
        return false;
    }
    std::string line;
    std::getline(stream, line); // column header
    while (std::getline(stream, line)) {
        std::istringstream row(line);
        std::vector<std::string> columns;
        for (std::string column; row >> column;) {
            columns.push_back(column);
        }
        // sl, local_address, rem_address, st, tx:rx, tr:when, retrnsmt, uid, timeout, inode
        if (columns.size() < 10 || columns[3] != kListenState) {
            continue;
        }
        const std::string& local = columns[1];
        auto colon = local.rfind(':');
        if (colon == std::string::npos) {
            continue;
        }
        auto localPort = parseInteger<unsigned long>(std::string_view(local).substr(colon + 1), 16);
        if (localPort && *localPort == port && columns[9] != "0") {
            inodes.insert(columns[9]);
        }
    }
    return true;
}

std::optional<std::string> processHoldingSocket(const std::filesystem::path& procRoot,
                                                const std::set<std::string>& inodes) {
    std::set<std::string> targets;
    for (const std::string& inode : inodes) {
        targets.insert("socket:[" + inode + "]");
    }
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator(procRoot, error)) {
        std::string pid = process.path().filename().string();
        if (!parseInteger<unsigned long>(pid)) {
            continue;
        }
        std::error_code fdError;
        // Other users' descriptors are unreadable; those processes are skipped.
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            auto target = std::filesystem::read_symlink(fd.path(), linkError);
            if (linkError || !targets.contains(target.string())) {
                continue;
            }
            std::ifstream comm(process.path() / "comm");
            std::string name;
            std::getline(comm, name);
            name = trimmed(name);
            return name.empty() ? pid : name;
        }
    }
    return std::nullopt;
}

} // namespace

PortListener findPortListener(std::uint16_t port, const std::filesystem::path& procRoot) {
    std::set<std::string> inodes;
    bool readIPv4 = collectListeningInodes(procRoot / "net" / "tcp", port, inodes);
    bool readIPv6 = collectListeningInodes(procRoot / "net" / "tcp6", port, inodes);
    if (!readIPv4 && !readIPv6) {
        return {PortListener::Visibility::unknown, {}};
    }
    if (inodes.empty()) {
        return {PortListener::Visibility::none, {}};
    }
    if (auto name = processHoldingSocket(procRoot, inodes)) {
        return {PortListener::Visibility::owner, *name};
    }
    return {PortListener::Visibility::ownerHidden, {}};
}

} // namespace platform
