/*
 * Checks how a command envelope becomes a tool and its argument vector, without starting a
 * process. A table row supplies the kind and the optional PID, name and payload; envelopeFor wraps
 * them in an envelope, and the bridge's answer is compared with the expected invocation or with no
 * value. The table fixes which field wins for a kind, what default replaces a missing one, and how
 * values that begin with "-" are kept from acting as options. The last test shows that the kind,
 * not the addressed application, picks the tool.
 */
#include "ZentoKit/System/ZentoSuiteCLIBridge.hpp"

#include <gtest/gtest.h>

using namespace zentokit;

namespace zentokit {
// GoogleTest finds this printer by argument-dependent lookup, so it has to live in the namespace
// of the type it prints. The brackets keep argument borders visible in a failure: [two words]
// differs from [two] [words].
void PrintTo(const ZentoSuiteCLIInvocation& invocation, std::ostream* out) {
    *out << rawValue(invocation.targetApp) << ":";
    for (const auto& argument : invocation.arguments) *out << " [" << argument << "]";
}
} // namespace zentokit
using Kind = ZentoSuiteCommandKind;
using App = ZentoSuiteApp;
using Args = std::vector<std::string>;

namespace {

// One envelope and the command line it should give. Fields left empty reach the envelope as
// absent, which the mapping treats differently from one kind to the next.
struct MappingCase {
    const char* label;
    Kind kind;
    // A PID of 1 counts as unusable, just like a missing one. Freezing then gives no command,
    // while the process tree kind goes on to the payload.
    std::optional<std::int32_t> pid;
    // Whether the name or the payload wins depends on the kind: a workflow takes the name first, a
    // profile the payload. In other rows the name is extra information, such as a title, or the
    // path for a query.
    std::optional<std::string> name;
    // Outer blanks are cut before use, so "  node  " becomes "node", while blanks inside stay
    // within the one argument. A payload of blanks alone counts as absent, which is why "   "
    // secures all sites.
    std::optional<std::string> payload;
    // No value means that the kind has no command line or that its input cannot be used. Neither
    // case may turn into a broader default command.
    std::optional<ZentoSuiteCLIInvocation> expected;
};

// Returns an optional so that table rows can hold either a call or std::nullopt in the same
// column.
std::optional<ZentoSuiteCLIInvocation> call(App app, Args arguments) {
    return ZentoSuiteCLIInvocation{app, std::move(arguments)};
}

// The default target differs from the tool expected in most rows. A mapping that read the target
// in place of the kind would therefore fail across the table.
ZentoSuiteCommandEnvelope envelopeFor(const MappingCase& row, App target = App::zentoQuarn) {
    return ZentoSuiteCommandEnvelope{platform::UUID(), std::chrono::system_clock::now(), App::zentoQuarn, target,
                                     row.kind,         row.pid,    row.name,       row.payload};
}

} // namespace

// Each row goes through the mapping alone, with nothing shared between rows. A fixed vector
// ignores PID, name and payload even when they are set, as the first row shows with 77, "x" and
// "y".
TEST(ZentoSuiteCLIInvocation, MapsEnvelopesToArgumentVectors) {
    // Queries need both a path and a statement. "/a.db :: SELECT a::text" is cut at the first "::"
    // and trimmed, giving "/a.db" and "SELECT a::text"; the later "::" stays in the statement. A
    // JSON payload names the two parts instead, and failing that the envelope's name serves as the
    // path. "SELECT 3" with no name has no path and gives nothing. A statement may open with the
    // comment "-- note", but "--json" in its place is refused.
    const std::vector<MappingCase> cases{
        {"fixed vector", Kind::merloSmartOffload, 77, "x", "y", call(App::zentoMerlo, {"offload", "--mode", "gentle", "--json"})},
        {"fixed, lenza", Kind::lenzaRunAll, {}, {}, {}, call(App::zentoLenza, {"run", "--all"})},
        {"freeze with PID and name", Kind::merloFreezePID, 4242, "Safari", {},
         call(App::zentoMerlo, {"freeze", "4242", "--json", "--name", "Safari"})},
        {"freeze with PID 1", Kind::merloFreezePID, 1, "Safari", {}, std::nullopt},
        {"freeze without PID", Kind::merloFreezePID, {}, "Safari", {}, std::nullopt},
        {"process tree falls to the payload", Kind::dravoProcessTree, 1, {}, "  node  ",
         call(App::zentoDravo, {"kill-tree", "node", "--json"})},
        {"process tree with nothing", Kind::dravoProcessTree, 1, {}, {}, std::nullopt},
        {"toggle word Enabled", Kind::ansikToggleTopUp, {}, {}, " Enabled ", call(App::zentoAnsik, {"topup", "on", "--json"})},
        {"toggle word 0", Kind::kevraToggleLockdown, {}, {}, "0", call(App::zentoKevra, {"lockdown", "off", "--json"})},
        {"toggle word unknown", Kind::lubroToggleShield, {}, {}, "maybe", call(App::zentoLubro, {"shield", "toggle", "--json"})},
        {"toggle without payload", Kind::gurdoToggleKillSwitch, {}, {}, {}, call(App::zentoGurdo, {"killswitch", "toggle", "--json"})},
        {"workflow prefers the name", Kind::hubraRunWorkflow, {}, "nightly", "other",
         call(App::zentoHubra, {"run", "nightly", "--json"})},
        {"workflow with neither", Kind::hubraRunWorkflow, {}, {}, {}, call(App::zentoHubra, {"run", "--json"})},
        {"profile prefers the payload", Kind::lubroSwitchProfile, {}, "home", "work",
         call(App::zentoLubro, {"profile", "work", "--json"})},
        {"save without payload", Kind::tulkoSaveURL, {}, "Title", {}, call(App::zentoTulko, {"save", "--clipboard", "--json"})},
        {"save with title", Kind::tulkoSaveURL, {}, "Title", "https://x.test", 
         call(App::zentoTulko, {"save", "https://x.test", "--json", "--title", "Title"})},
        {"query from JSON file and query", Kind::zirnaRunQuery, {}, {}, R"({"file":" /db.sqlite ","query":"SELECT 1"})",
         call(App::zentoZirna, {"query", "/db.sqlite", "SELECT 1", "--json"})},
        {"query split at the first ::", Kind::zirnaRunQuery, {}, {}, "/a.db :: SELECT a::text",
         call(App::zentoZirna, {"query", "/a.db", "SELECT a::text", "--json"})},
        {"query with the name as path", Kind::gorviRunSQL, {}, "/b.db", "SELECT 2",
         call(App::zentoGorvi, {"sql", "/b.db", "SELECT 2", "--json"})},
        {"query alone", Kind::zirnaRunQuery, {}, {}, "SELECT 3", std::nullopt},
        {"blank payload secures all", Kind::quarnToggleTLS, {}, {}, "   ", call(App::zentoQuarn, {"secure", "all"})},
        {"secure one site", Kind::quarnToggleTLS, {}, {}, "shop.test", call(App::zentoQuarn, {"secure", "shop.test"})},
        {"park a folder", Kind::quarnParkFolder, {}, {}, "/srv/sites", call(App::zentoQuarn, {"park", "/srv/sites"})},
        {"park without folder", Kind::quarnParkFolder, {}, "x", {}, std::nullopt},
        {"snapshots default", Kind::viskoScanSnapshots, {}, {}, {}, call(App::zentoVisko, {"snapshots", "/", "--json"})},
        {"snapshot name only", Kind::pavriCreateSnapshot, {}, "vm1", {}, call(App::zentoPavri, {"snapshot", "vm1"})},
        {"snapshot payload only", Kind::pavriCreateSnapshot, {}, {}, "s1", call(App::zentoPavri, {"snapshot", "s1"})},
        {"snapshot both", Kind::pavriCreateSnapshot, {}, "vm1", "s1", call(App::zentoPavri, {"snapshot", "vm1", "s1"})},
        {"payload with blanks stays one argument", Kind::tromelQuickSearch, {}, {}, "two words",
         call(App::zentoTromel, {"search", "two words", "--limit", "25", "--json"})},
        {"plan default", Kind::lenzaRunPlan, {}, {}, {}, call(App::zentoLenza, {"run", "--all"})},
        {"open kind", Kind::quarnOpenSite, {}, "shop", "x", std::nullopt},
        {"overlay kind", Kind::merloToggleHUD, {}, {}, {}, std::nullopt},
        {"headless without a form", Kind::lodriNextTrack, 5, "a", "b", std::nullopt},
        {"start all has no form", Kind::quarnStartAll, {}, {}, {}, std::nullopt},
        // A value that begins with "-" would be an option to the tool. It never
        // widens the command: this program's own commands get it after "--",
        // a sibling's row gives nothing, an option's argument is joined to it.
        {"park --https", Kind::quarnParkFolder, {}, {}, "--https", call(App::zentoQuarn, {"park", "--", "--https"})},
        {"secure -shop.test", Kind::quarnToggleTLS, {}, {}, " -shop.test", call(App::zentoQuarn, {"secure", "--", "-shop.test"})},
        {"secure --", Kind::quarnToggleTLS, {}, {}, "--", call(App::zentoQuarn, {"secure", "--", "--"})},
        {"plan --all is no plan", Kind::lenzaRunPlan, {}, {}, "--all", std::nullopt},
        {"snapshots of -x, not of /", Kind::viskoScanSnapshots, {}, {}, "-x", std::nullopt},
        {"workflow -n, not the default one", Kind::hubraRunWorkflow, {}, "-n", "nightly", std::nullopt},
        {"save -u, not the clipboard", Kind::tulkoSaveURL, {}, {}, "-u", std::nullopt},
        {"dash payload does not fall to the name", Kind::lubroSwitchProfile, {}, "home", "--rm", std::nullopt},
        {"dash name does not fall to the payload", Kind::kevraBlockProcess, {}, "-9", "evil", std::nullopt},
        {"second snapshot value", Kind::pavriCreateSnapshot, {}, "vm1", "-f", std::nullopt},
        {"dash path in the split", Kind::gorviRunSQL, {}, {}, "--output=/x::SELECT 1", std::nullopt},
        {"dash path from the name", Kind::zirnaRunQuery, {}, "-db", "SELECT 1", std::nullopt},
        {"dash option argument", Kind::merloFreezePID, 4242, "-bash", {},
         call(App::zentoMerlo, {"freeze", "4242", "--json", "--name=-bash"})},
        {"dash title", Kind::tulkoSaveURL, {}, "-T", "https://x.test",
         call(App::zentoTulko, {"save", "https://x.test", "--json", "--title=-T"})},
        {"dash toggle word", Kind::lumethToggleShield, {}, {}, "-on", call(App::zentoLumeth, {"shield", "toggle", "--json"})},
        {"PID is unaffected", Kind::dravoProcessTree, 4242, "-x", "-y", call(App::zentoDravo, {"kill-tree", "4242", "--json"})},
        // An SQL comment opens the query: a value, which no tool reads as an option.
        {"query after a comment", Kind::gorviRunSQL, {}, {}, "/b.db::-- note\nSELECT 1",
         call(App::zentoGorvi, {"sql", "/b.db", "-- note\nSELECT 1", "--json"})},
        {"whole payload a commented query", Kind::zirnaRunQuery, {}, "/a.db", "-- note\nSELECT 2",
         call(App::zentoZirna, {"query", "/a.db", "-- note\nSELECT 2", "--json"})},
        {"query that is an option", Kind::zirnaRunQuery, {}, {}, R"({"path":"/a.db","sql":"--json"})", std::nullopt},
    };
    for (const auto& row : cases) {
        // The label is the sole hint to which row failed, as the rows share this one expectation.
        EXPECT_EQ(ZentoSuiteCLIBridge::invocation(envelopeFor(row)), row.expected) << row.label;
    }
}

// The envelope is addressed to Lodri while its kind belongs to Merlo. Following the target would
// hand Merlo's arguments to a tool that has no such command.
TEST(ZentoSuiteCLIInvocation, TheKindNotTheEnvelopeTargetChoosesTheTool) {
    const MappingCase thaw{"", Kind::merloThawAll, {}, {}, {}, {}};
    const auto mapped = ZentoSuiteCLIBridge::invocation(envelopeFor(thaw, App::zentoLodri));
    // Stops here when there is no mapping, because the next lines dereference the optional.
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->targetApp, App::zentoMerlo);
    EXPECT_EQ(mapped->arguments, (Args{"thaw", "--all", "--json"}));
}
