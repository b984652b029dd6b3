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

// A value from the envelope, trimmed; empty text counts as absent.
Value argumentValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string value = platform::trimmed(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

// Text a tool would read as an option (or as the end of its options).
bool isOptionLike(std::string_view value) { return value.starts_with('-'); }

// A query that opens with an SQL comment ("-- note" and a line break) is a
// query: no option name holds a blank, so no tool can take it for one.
bool isOptionLikeQuery(std::string_view query) {
    const bool opensWithComment =
        query.size() > 2 && query.starts_with("--") && std::string_view(" \t\r\n\v\f").find(query[2]) != query.npos;
    return isOptionLike(query) && !opensWithComment;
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

// The first string value among `keys`, trimmed (empty text counts as absent).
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

// Collects a row's argument vector and keeps every value from the envelope in
// the place the row gives it: a value that reads as an option makes the row
// give nothing (a sibling's tool may not take "--"), except as an option's
// own argument ("--name=-x") and in this program's own rows, whose commands
// take "--" as the end of their options. Dropping such a value instead would
// fall back to a row's broadest form ("secure all", "run --all").
class ArgumentsBuilder {
public:
    explicit ArgumentsBuilder(Args words = {}) : args_(std::move(words)) {}
    ArgumentsBuilder& word(std::string text) {
        args_.push_back(std::move(text));
        return *this;
    }
    ArgumentsBuilder& value(const std::string& text) {
        refused_ = refused_ || isOptionLike(text);
        return word(text);
    }
    ArgumentsBuilder& query(const std::string& text) {
        refused_ = refused_ || isOptionLikeQuery(text);
        return word(text);
    }
    ArgumentsBuilder& option(const std::string& name, const std::string& text) {
        if (isOptionLike(text)) return word(name + "=" + text);
        return word(name).word(text);
    }
    ArgumentsBuilder& valueAfterEndOfOptions(const std::string& text) {
        if (isOptionLike(text)) word("--");
        return word(text);
    }
    std::optional<Args> build() {
        if (refused_) return std::nullopt;
        return std::move(args_);
    }

private:
    Args args_;
    bool refused_ = false;
};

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
// lacks a value it needs, a value would read as an option, or the kind has no
// command-line form.
std::optional<Args> builtArguments(Kind kind, const std::optional<std::int32_t>& pid, const Value& N, const Value& P) {
    const Value pidText = pid && *pid >= 2 ? Value(std::to_string(*pid)) : std::nullopt;
    using B = ArgumentsBuilder;
    // verb, the value, then fixed words; nothing without the value.
    const auto need = [](const Value& value, Args before,
                         std::initializer_list<std::string> after) -> std::optional<Args> {
        if (!value) return std::nullopt;
        B builder(std::move(before));
        builder.value(*value);
        for (const auto& word : after) builder.word(word);
        return builder.build();
    };
    // The same, with `without` in place when the value is absent.
    const auto orElse = [&need](const Value& value, Args before, std::initializer_list<std::string> after,
                                Args without) -> std::optional<Args> {
        if (!value) return without;
        return need(value, std::move(before), after);
    };
    switch (kind) {
    case Kind::merloFreezePID: {
        if (!pidText) return std::nullopt;
        B builder({"freeze", *pidText, "--json"});
        if (N) builder.option("--name", *N);
        return builder.build();
    }
    case Kind::dravoProcessTree:
        return need(pidText ? pidText : firstOf(N, P), {"kill-tree"}, {"--json"});
    case Kind::ansikToggleTopUp:
        return Args{"topup", normalizeToggleAction(P), "--json"};
    case Kind::lubroToggleShield:
        return Args{"shield", normalizeToggleAction(P), "--json"};
    case Kind::lubroSwitchProfile:
        return need(firstOf(P, N), {"profile"}, {"--json"});
    case Kind::hubraRunWorkflow:
        return orElse(firstOf(N, P), {"run"}, {"--json"}, Args{"run", "--json"});
    case Kind::tromelQuickSearch:
        return need(firstOf(P, N), {"search"}, {"--limit", "25", "--json"});
    case Kind::tulkoSaveURL: {
        if (!P) return Args{"save", "--clipboard", "--json"};
        B builder({"save"});
        builder.value(*P).word("--json");
        if (N) builder.option("--title", *N);
        return builder.build();
    }
    case Kind::qoralAskPrompt:
        return need(P, {"ask"}, {"--json"});
    case Kind::qoralIndexFolder:
        return need(P, {"index"}, {"--json"});
    case Kind::zirnaRunQuery:
    case Kind::gorviRunSQL: {
        const auto parsed = parsePathAndSQL(P, N);
        if (!parsed) return std::nullopt;
        B builder({kind == Kind::zirnaRunQuery ? "query" : "sql"});
        builder.value(parsed->first).query(parsed->second).word("--json");
        return builder.build();
    }
    case Kind::quarnParkFolder:
        if (!P) return std::nullopt;
        return B({"park"}).valueAfterEndOfOptions(*P).build();
    case Kind::quarnToggleTLS:
        if (!P) return Args{"secure", "all"};
        return B({"secure"}).valueAfterEndOfOptions(*P).build();
    case Kind::nomsaRefresh:
        return orElse(firstOf(P, N), {"refresh"}, {"--json"}, Args{"refresh", "--json"});
    case Kind::nomsaGenerateAICommit:
        return orElse(firstOf(P, N), {"ai-commit"}, {"--json"}, Args{"ai-commit", "--json"});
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
        const Value which = firstOf(N, P);
        if (!which) return std::nullopt;
        B builder({"snapshot"});
        builder.value(*which);
        if (N && P) builder.value(*P);
        return builder.build();
    }
    case Kind::jarnoQuickUpscale:
        return need(firstOf(P, N), {"upscale"}, {"--scale", "2", "--json"});
    case Kind::jarnoRemoveBackground:
        return need(firstOf(P, N), {"remove-bg"}, {"--json"});
    case Kind::celdoStartBackup:
        return orElse(firstOf(P, N), {"backup"}, {"--json"}, Args{"backup", "--json"});
    case Kind::celdoExportMessages:
        return orElse(firstOf(P, N), {"export-messages"}, {"--json"}, Args{"export-messages", "--json"});
    case Kind::viskoScanSnapshots:
        return orElse(P, {"snapshots"}, {"--json"}, Args{"snapshots", "/", "--json"});
    case Kind::gurdoSwitchTopology:
        return need(P, {"mode"}, {"--json"});
    case Kind::gurdoToggleKillSwitch:
        return Args{"killswitch", normalizeToggleAction(P), "--json"};
    case Kind::gurdoImportURI:
        return need(P, {"import"}, {"--json"});
    case Kind::lenzaRunPlan:
        return orElse(firstOf(P, N), {"run"}, {}, Args{"run", "--all"});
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
