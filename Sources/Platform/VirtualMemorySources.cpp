#include "Platform/VirtualMemorySources.hpp"

#include "Platform/Paths.hpp"
#include "Platform/Text.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Memory pressure from the kernel's pressure-stall information: the share of
// the last 10 seconds in which tasks stalled on memory. These thresholds are
// ours (the kernel has no levels): at least 10 % of the time with every task
// stalled ("full") is critical; at least 10 % with some task stalled ("some")
// is a warning.
constexpr double kCriticalFullAvg10 = 10;
constexpr double kWarningSomeAvg10 = 10;

constexpr std::int64_t kKibibyte = 1024;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// "MemTotal:  16318480 kB" → bytes, by key.
std::optional<std::map<std::string, std::int64_t>> readMeminfo(const fs::path& proc) {
    const auto text = readText(proc / "meminfo");
    if (!text) return std::nullopt;
    std::map<std::string, std::int64_t> values;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream rest(line.substr(colon + 1));
        long long amount = 0;
        std::string unit;
        if (!(rest >> amount) || amount < 0) continue;
        rest >> unit;
        const std::int64_t bytes = unit == "kB" && amount <= std::numeric_limits<std::int64_t>::max() / kKibibyte
                                       ? amount * kKibibyte
                                       : (unit == "kB" ? std::numeric_limits<std::int64_t>::max() : amount);
        values[line.substr(0, colon)] = bytes;
    }
    if (values.empty()) return std::nullopt;
    return values;
}

std::int64_t value(const std::map<std::string, std::int64_t>& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? 0 : found->second;
}

// Every zram device's memory in use (the third figure of its mm_stat).
std::int64_t zramMemoryUsed(const fs::path& sys) {
    std::int64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(sys / "block", error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("zram", 0) != 0) continue;
        const auto stat = readText(it->path() / "mm_stat");
        if (!stat) continue;
        std::istringstream fields(*stat);
        long long original = 0, compressedData = 0, used = 0;
        if (fields >> original >> compressedData >> used && used > 0) total = saturatingAdd(total, used);
    }
    return total;
}

bool isDmCrypt(const fs::path& sys, const std::string& dmName) {
    const auto uuid = readText(sys / "block" / dmName / "dm" / "uuid");
    return uuid && uuid->rfind("CRYPT-", 0) == 0;
}

// Whether one active swap area lies on an encrypted device: zram (memory that
// never reaches a disk) or a device-mapper target whose uuid starts "CRYPT-".
bool swapAreaIsEncrypted(const fs::path& sys, const std::string& area) {
    const std::string name = fs::path(area).filename().string();
    if (name.rfind("zram", 0) == 0) return true;
    if (name.rfind("dm-", 0) == 0) return isDmCrypt(sys, name);
    if (area.rfind("/dev/mapper/", 0) == 0) {
        std::error_code error;
        for (fs::directory_iterator it(sys / "block", error), end; !error && it != end; it.increment(error)) {
            const std::string dm = it->path().filename().string();
            if (dm.rfind("dm-", 0) != 0) continue;
            const auto mapped = readText(it->path() / "dm" / "name");
            if (mapped && trimmedTrailing(*mapped, " \n") == name) return isDmCrypt(sys, dm);
        }
        return false;
    }
    // A swap file: encrypted when the block device it lies on is dm-crypt.
    struct stat info {};
    if (::stat(area.c_str(), &info) != 0) return false;
    const dev_t device = S_ISBLK(info.st_mode) ? info.st_rdev : info.st_dev;
    const auto link = sys / "dev" / "block" / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    std::error_code error;
    const auto target = fs::read_symlink(link, error);
    return !error && isDmCrypt(sys, target.filename().string());
}

// /proc/swaps: a header line, then one line per active area. With no area
// at all nothing is written to disk unencrypted; an unreadable table claims nothing.
bool swapIsEncrypted(const fs::path& proc, const fs::path& sys) {
    const auto text = readText(proc / "swaps");
    if (!text) return false;
    std::istringstream lines(*text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string area;
        if (!(fields >> area)) continue;
        if (!swapAreaIsEncrypted(sys, area)) return false;
    }
    return true;
}

// The avg10 figure of the "some" or "full" line of /proc/pressure/memory.
std::optional<double> stallAverage(const std::string& text, const std::string& kind) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(kind + " ", 0) != 0) continue;
        const auto at = line.find("avg10=");
        if (at == std::string::npos) return std::nullopt;
        const char* start = line.c_str() + at + 6;
        char* end = nullptr;
        const double figure = std::strtod(start, &end);
        if (end == start) return std::nullopt;
        return figure;
    }
    return std::nullopt;
}

int pressureLevel(const fs::path& proc) {
    const auto text = readText(proc / "pressure" / "memory");
    if (!text) return 1;
    if (stallAverage(*text, "full").value_or(0) >= kCriticalFullAvg10) return 4;
    if (stallAverage(*text, "some").value_or(0) >= kWarningSomeAvg10) return 2;
    return 1;
}

std::int64_t installedMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::int64_t>(pages) * pageSize;
}

} // namespace

VirtualMemorySources::Roots VirtualMemorySources::Roots::system() {
    Roots roots;
    roots.caches = Paths::caches();
    roots.applicationSupport = Paths::applicationSupport();
    return roots;
}

VirtualMemorySources::VirtualMemorySources(Roots roots) : roots_(std::move(roots)) {}

VirtualMemorySources::KernelFigures VirtualMemorySources::readKernelMemoryAndSwap() const {
    KernelFigures figures;
    const auto meminfo = readMeminfo(roots_.proc);
    if (!meminfo) {
        // No statistics: used and compressed stay 0, swap counts as a failed query.
        figures.physicalTotal = installedMemory();
        figures.swapEncrypted = true;
        figures.pressureLevel = pressureLevel(roots_.proc);
        return figures;
    }
    const auto& m = *meminfo;
    figures.physicalTotal = m.count("MemTotal") ? value(m, "MemTotal") : installedMemory();
    const std::int64_t application = value(m, "AnonPages");
    const std::int64_t wired = saturatingAdd(saturatingAdd(value(m, "Unevictable"), value(m, "KernelStack")),
                                             saturatingAdd(value(m, "PageTables"), value(m, "SUnreclaim")));
    figures.compressed = saturatingAdd(value(m, "Zswap"), zramMemoryUsed(roots_.sys));
    figures.physicalUsed =
        std::min(saturatingAdd(saturatingAdd(application, wired), figures.compressed), figures.physicalTotal);
    if (m.count("SwapTotal") && m.count("SwapFree")) {
        figures.swapTotal = value(m, "SwapTotal");
        figures.swapUsed = std::max<std::int64_t>(0, figures.swapTotal - value(m, "SwapFree"));
        figures.swapEncrypted = swapIsEncrypted(roots_.proc, roots_.sys);
    }
    figures.pressureLevel = pressureLevel(roots_.proc);
    return figures;
}

std::optional<VirtualMemorySources::VolumeCapacity>
VirtualMemorySources::mountedVolumeCapacity(const std::filesystem::path& path) {
    struct stat here {};
    struct stat parent {};
    if (::stat(path.c_str(), &here) != 0 || !S_ISDIR(here.st_mode)) return std::nullopt;
    const auto parentPath = (path / "..").string();
    if (::stat(parentPath.c_str(), &parent) != 0) return std::nullopt;
    // A mount point lies on another device than its parent (or is the root).
    const bool isMountPoint = here.st_dev != parent.st_dev || here.st_ino == parent.st_ino;
    if (!isMountPoint) return std::nullopt;
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    const auto fragment = static_cast<unsigned long long>(volume.f_frsize);
    const auto clampBytes = [fragment](unsigned long long blocks) {
        unsigned long long bytes = 0;
        if (__builtin_mul_overflow(blocks, fragment, &bytes) ||
            bytes > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
            return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(bytes);
    };
    return VolumeCapacity{clampBytes(volume.f_blocks), clampBytes(volume.f_bavail)};
}

} // namespace platform
