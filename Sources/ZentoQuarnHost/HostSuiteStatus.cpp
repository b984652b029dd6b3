/*
 * Takes one snapshot of the suite's telemetry and writes it as text or as a single JSON object.
 * The arguments are checked first, so a usage error reads nothing from the bus. The readings are
 * gathered into a Board, and both output forms work from that Board without going back to the bus.
 */
#include "ZentoQuarnHost/HostSuiteStatus.hpp"

#include "ZentoKit/System/ZentoSuiteTelemetryBus.hpp"
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <ostream>

namespace zentoquarn {

// The header declares this extern; without that declaration in view, a const at namespace scope
// would be private to this source file.
const char* const kSuiteStatusUsage =
    "Usage: zentoquarn-host suite status [--json]\n"
    "\n"
    "Prints the suite's live board: the virtual-memory summary, and the statuses and\n"
    "tiles that the suite's applications published in the last 30 seconds.\n"
    "  --json  one JSON object instead of text\n";

namespace {

using zentokit::ZentoByteFormatter;
using zentokit::ZentoSuiteTelemetryBus;
using zentokit::ZentoVirtualMemorySummary;

// How old a status or tile may be to be shown.
constexpr double kBoardMaxAgeSeconds = 30;

// Expects a percentage, not a fraction: 12.34 becomes "12.3 %". std::to_chars ignores the locale,
// so the decimal sign is a point, and it writes no terminating zero, hence the string built from
// two pointers.
std::string percentText(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1).ptr;
    return std::string(buffer, end) + " %";
}

// A braced list of pairs that begin with strings becomes a JSON object. The keys are the output
// format of --json, so renaming one changes what its readers see. Byte counts stay plain numbers
// beside the ready-made texts.
nlohmann::json summaryJSON(const ZentoVirtualMemorySummary& s) {
    return {{"badgeText", s.compactBadgeText()},
            {"virtualSpaceUsageText", s.virtualSpaceUsageText()},
            {"compactVirtualUsedToken", s.compactVirtualUsedToken()},
            {"physicalTotalBytes", s.physicalTotalBytes},
            {"physicalUsedBytes", s.physicalUsedBytes},
            {"physicalUsedPercent", s.physicalUsedPercent()},
            {"compressedBytes", s.compressedBytes},
            {"swapTotalBytes", s.swapTotalBytes},
            {"swapUsedBytes", s.swapUsedBytes},
            {"swapEncrypted", s.swapEncrypted},
            {"virtualUsedPercent", s.virtualUsedPercent()},
            {"totalVirtualAllocatedBytes", s.totalVirtualAllocatedBytes()},
            {"totalVirtualUsedBytes", s.totalVirtualUsedBytes()},
            {"pressureLevel", s.pressureLevel},
            {"isZentoMerloRunning", s.isZentoMerloRunning},
            {"mountedSparseDiskCount", s.mountedSparseDiskCount},
            {"sparseDiskNames", s.sparseDiskNames}};
}

struct Board {
    ZentoVirtualMemorySummary summary;
    // Starts as an object, not null, so a board without statuses is written as {} in JSON.
    nlohmann::json statuses = nlohmann::json::object();
    std::vector<zentokit::ZentoLiveActivityTile> tiles;
};

// An absent status adds no key at all, so a reader of the JSON tests for the key and not for null.
template <typename Status> void addStatus(Board& board, const char* app, const std::optional<Status>& status) {
    if (status) board.statuses[app] = *status;
}

Board readBoard() {
    const auto& bus = ZentoSuiteTelemetryBus::shared();
    // One time for the whole board, so the statuses and tiles are measured against the same age
    // limit however long the reads take.
    const auto now = std::chrono::system_clock::now();
    Board board;
    // The summary is read without the age limit that the statuses and tiles get.
    board.summary = bus.readVirtualMemorySummary(now);
    addStatus(board, "ZentoMerlo", bus.readMerloStatus(now, kBoardMaxAgeSeconds));
    addStatus(board, "ZentoThivo", bus.readThivoStatus(now, kBoardMaxAgeSeconds));
    addStatus(board, "ZentoDravo", bus.readDravoStatus(now, kBoardMaxAgeSeconds));
    addStatus(board, "ZentoFenra", bus.readFenraStatus(now, kBoardMaxAgeSeconds));
    addStatus(board, "ZentoLodri", bus.readLodriStatus(now, kBoardMaxAgeSeconds));
    addStatus(board, "ZentoLumeth", bus.readLumethStatus(now, kBoardMaxAgeSeconds));
    addStatus(board, "ZentoVorda", bus.readVordaStatus(now, kBoardMaxAgeSeconds));
    board.tiles = bus.readLiveTiles(now, kBoardMaxAgeSeconds);
    return board;
}

void printText(const Board& board, std::ostream& out) {
    const auto& s = board.summary;
    const std::string badge = s.compactBadgeText();
    out << "Virtual memory: " << (badge.empty() ? std::string("none") : badge) << "\n"
        << "  Virtual space:  " << s.virtualSpaceUsageText() << " (" << percentText(s.virtualUsedPercent()) << ")\n"
        << "  Physical:       " << ZentoByteFormatter::format(s.physicalUsedBytes) << " / "
        << ZentoByteFormatter::format(s.physicalTotalBytes) << " (" << percentText(s.physicalUsedPercent()) << ")\n"
        << "  Pressure:       " << s.pressureLevel << "\n"
        << "  ZentoMerlo:     " << (s.isZentoMerloRunning ? "status used" : "no fresh status (kernel figures)") << "\n";
    out << "Statuses (last " << kBoardMaxAgeSeconds << " s):";
    if (board.statuses.empty()) out << " none";
    out << "\n";
    // nlohmann::json keeps object keys sorted, so the lines come out by name and not in reading
    // order: ZentoDravo comes before ZentoMerlo although it is read later.
    for (const auto& [app, status] : board.statuses.items()) out << "  " << app << ": " << status.dump() << "\n";
    out << "Tiles:";
    if (board.tiles.empty()) out << " none";
    out << "\n";
    for (const auto& tile : board.tiles) {
        out << "  " << tile.id() << " — " << tile.titleEN << ": " << tile.primaryMetric;
        if (tile.secondaryMetric) out << " · " << *tile.secondaryMetric;
        // Progress is stored as a fraction, so 0.425 is shown as "(42.5 %)".
        if (tile.progress) out << " (" << percentText(*tile.progress * 100) << ")";
        out << "\n";
    }
}

} // namespace

// Goes through all arguments before reading the board, and stops at the first unknown one.
// Repeating --json changes nothing.
int runSuiteStatus(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    bool asJSON = false;
    for (const auto& argument : arguments) {
        if (argument == "--json") {
            asJSON = true;
        } else {
            err << "Unknown option: " << argument << "\n\n" << kSuiteStatusUsage;
            return 2;
        }
    }
    const Board board = readBoard();
    if (!asJSON) {
        printText(board, out);
        return 0;
    }
    // Starts as an array so that a board without tiles gives [] and not null.
    nlohmann::json tiles = nlohmann::json::array();
    for (const auto& tile : board.tiles) tiles.push_back(tile);
    // dump() without an indent keeps the object on one line, and std::endl ends and flushes it, so
    // a program can read the output as a single line.
    out << nlohmann::json{{"virtualMemory", summaryJSON(board.summary)}, {"statuses", board.statuses}, {"tiles", tiles}}
               .dump()
        << std::endl;
    return 0;
}

} // namespace zentoquarn
