#include "ZentoKit/System/ZentoSuiteCLIBridge.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace zentokit {

namespace {

using Kind = ZentoSuiteCommandKind;
using Args = std::vector<std::string>;
using Value = std::optional<std::string>;

// A value from the envelope, trimmed; empty text counts as absent, and so does
// text beginning with "-", which the sibling's tool would take for an option.
Value argumentValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string value = platform::trimmed(*text);
    if (value.empty() || value.front() == '-') return std::nullopt;
    return value;
}

Value firstOf(const Value& a, const Value& b) { return a ? a : b; }

std::string normalizeToggleAction(const Value& payload) {
    if (!payload) return "toggle";
    const std::string word = platform::lowercased(*payload);
    for (std::string_view on : {"on", "enable", "enabled", "true", "1"}) {
        if (word == on) return "on";
    }
    for (std::string_view off : {"off", "disable", "disabled", "false", "0"}) {
        if (word == off) return "off";
    }
    return "toggle";
}

// The first string value among `keys`, trimmed (a trimmed text that is empty
// or starts with "-" counts as absent).
Value stringMember(const nlohmann::json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string()) return argumentValue(found->get<std::string>());
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> parsePathAndSQL(const Value& payload, const Value& targetName) {
    if (!payload) return std::nullopt;
    if (payload->front() == '{') {
        const auto json = nlohmann::json::parse(*payload, nullptr, false);
        if (json.is_object()) {
            const Value path = stringMember(json, {"path", "file"});
            const Value query = stringMember(json, {"sql", "query"});
            if (path && query) return std::pair(*path, *query);
        }
    }
    if (const auto separator = payload->find("::"); separator != std::string::npos) {
        const Value path = argumentValue(payload->substr(0, separator));
        const Value query = argumentValue(payload->substr(separator + 2));
        if (path && query) return std::pair(*path, *query);
    }
    if (targetName) return std::pair(*targetName, *payload);
    return std::nullopt;
}

// The rows whose argument vector never changes.
struct FixedRow {
    Kind kind;
    Args arguments;
};

const std::array<FixedRow, 16>& fixedRows() {
    static const std::array<FixedRow, 16> rows{{
        {Kind::merloSmartOffload, {"offload", "--mode", "gentle", "--json"}},
        {Kind::merloBalancedOffload, {"offload", "--mode", "balanced", "--json"}},
        {Kind::merloThawAll, {"thaw", "--all", "--json"}},
        {Kind::dravoAllFrozen, {"kill-frozen", "--json"}},
        {Kind::mevroNewIdentity, {"newnym", "--json"}},
        {Kind::tadroRefresh, {"status", "--json"}},
        {Kind::tadroStartAll, {"start-all", "--json"}},
        {Kind::tadroStopAll, {"stop-all", "--json"}},
        {Kind::tadroPruneDangling, {"prune", "--json"}},
        {Kind::freluRefreshDrives, {"list", "--json"}},
        {Kind::freluEjectAllExternal, {"eject-all", "--json"}},
        {Kind::pavriRefresh, {"list", "--json"}},
        {Kind::celdoScanDevices, {"scan", "--json"}},
        {Kind::lenzaRunAll, {"run", "--all"}},
        {Kind::lumethSyncProjectRules, {"sync-rules", "--json"}},
        {Kind::vordaRefreshFromLumeth, {"status", "--json"}},
    }};
    return rows;
}

// The argument vector of a row built from the envelope; nothing when the row
// lacks a value it needs or the kind has no command-line form.
std::optional<Args> builtArguments(Kind kind, const std::optional<std::int32_t>& pid, const Value& N, const Value& P) {
    const Value pidText = pid && *pid >= 2 ? Value(std::to_string(*pid)) : std::nullopt;
    const auto need = [](const Value& value, std::initializer_list<std::string> before,
                         std::initializer_list<std::string> after) -> std::optional<Args> {
        if (!value) return std::nullopt;
        Args args(before);
        args.push_back(*value);
        args.insert(args.end(), after);
        return args;
    };
    const auto orElse = [](const Value& value, Args with, Args without) {
        return value ? with : without;
    };
    switch (kind) {
    case Kind::merloFreezePID: {
        if (!pidText) return std::nullopt;
        Args args{"freeze", *pidText, "--json"};
        if (N) args.insert(args.end(), {"--name", *N});
        return args;
    }
    case Kind::dravoProcessTree:
        return need(pidText ? pidText : firstOf(N, P), {"kill-tree"}, {"--json"});
    case Kind::ansikToggleTopUp:
        return Args{"topup", normalizeToggleAction(P), "--json"};
    case Kind::lubroToggleShield:
        return Args{"shield", normalizeToggleAction(P), "--json"};
    case Kind::lubroSwitchProfile:
        return need(firstOf(P, N), {"profile"}, {"--json"});
    case Kind::hubraRunWorkflow: {
        const Value which = firstOf(N, P);
        return orElse(which, Args{"run", which.value_or(""), "--json"}, Args{"run", "--json"});
    }
    case Kind::tromelQuickSearch:
        return need(firstOf(P, N), {"search"}, {"--limit", "25", "--json"});
    case Kind::tulkoSaveURL: {
        if (!P) return Args{"save", "--clipboard", "--json"};
        Args args{"save", *P, "--json"};
        if (N) args.insert(args.end(), {"--title", *N});
        return args;
    }
    case Kind::qoralAskPrompt:
        return need(P, {"ask"}, {"--json"});
    case Kind::qoralIndexFolder:
        return need(P, {"index"}, {"--json"});
    case Kind::zirnaRunQuery:
    case Kind::gorviRunSQL: {
        const auto parsed = parsePathAndSQL(P, N);
        if (!parsed) return std::nullopt;
        return Args{kind == Kind::zirnaRunQuery ? "query" : "sql", parsed->first, parsed->second, "--json"};
    }
    case Kind::quarnParkFolder:
        return need(P, {"park"}, {});
    case Kind::quarnToggleTLS:
        return Args{"secure", P.value_or("all")};
    case Kind::nomsaRefresh:
    case Kind::nomsaGenerateAICommit: {
        const std::string verb = kind == Kind::nomsaRefresh ? "refresh" : "ai-commit";
        const Value which = firstOf(P, N);
        return orElse(which, Args{verb, which.value_or(""), "--json"}, Args{verb, "--json"});
    }
    case Kind::kevraToggleLockdown:
        return Args{"lockdown", normalizeToggleAction(P), "--json"};
    case Kind::kevraSetMode:
        return need(firstOf(P, N), {"mode"}, {"--json"});
    case Kind::kevraSwitchProfile:
        return need(firstOf(P, N), {"profile"}, {"--json"});
    case Kind::kevraBlockProcess:
        return need(firstOf(N, P), {"block"}, {"--json"});
    case Kind::pavriStartMachine:
        return need(firstOf(N, P), {"start"}, {"--headless"});
    case Kind::pavriStopMachine:
        return need(firstOf(N, P), {"stop"}, {});
    case Kind::pavriCreateSnapshot: {
        auto args = need(firstOf(N, P), {"snapshot"}, {});
        if (args && N && P) args->push_back(*P);
        return args;
    }
    case Kind::jarnoQuickUpscale:
        return need(firstOf(P, N), {"upscale"}, {"--scale", "2", "--json"});
    case Kind::jarnoRemoveBackground:
        return need(firstOf(P, N), {"remove-bg"}, {"--json"});
    case Kind::celdoStartBackup:
    case Kind::celdoExportMessages: {
        const std::string verb = kind == Kind::celdoStartBackup ? "backup" : "export-messages";
        const Value which = firstOf(P, N);
        return orElse(which, Args{verb, which.value_or(""), "--json"}, Args{verb, "--json"});
    }
    case Kind::viskoScanSnapshots:
        return Args{"snapshots", P.value_or("/"), "--json"};
    case Kind::gurdoSwitchTopology:
        return need(P, {"mode"}, {"--json"});
    case Kind::gurdoToggleKillSwitch:
        return Args{"killswitch", normalizeToggleAction(P), "--json"};
    case Kind::gurdoImportURI:
        return need(P, {"import"}, {"--json"});
    case Kind::lenzaRunPlan: {
        const Value which = firstOf(P, N);
        return orElse(which, Args{"run", which.value_or("")}, Args{"run", "--all"});
    }
    case Kind::lumethToggleShield:
        return Args{"shield", normalizeToggleAction(P), "--json"};
    case Kind::vordaCompleteTask:
        return need(P, {"done"}, {});
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<ZentoSuiteCLIInvocation> ZentoSuiteCLIBridge::invocation(const ZentoSuiteCommandEnvelope& envelope) {
    // The tool is always that of the application the kind's prefix names; the
    // envelope's source and target are not consulted.
    const ZentoSuiteApp app = targetApplication(envelope.kind);
    for (const FixedRow& row : fixedRows()) {
        if (row.kind == envelope.kind) return ZentoSuiteCLIInvocation{app, row.arguments};
    }
    if (!isHeadlessFeature(envelope.kind)) return std::nullopt;
    auto arguments = builtArguments(envelope.kind, envelope.targetPID, argumentValue(envelope.targetName),
                                    argumentValue(envelope.payload));
    if (!arguments) return std::nullopt;
    return ZentoSuiteCLIInvocation{app, std::move(*arguments)};
}

} // namespace zentokit
