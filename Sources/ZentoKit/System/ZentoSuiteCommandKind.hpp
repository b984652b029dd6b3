#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ZentoKit/System/ZentoSuiteApp.hpp"

namespace zentokit {

// How the command bus delivers a kind: through the target's command-line tool
// or silently to the running target (never raising it), as an overlay of the
// running or launched target, or by opening a view of it.
enum class ZentoSuiteCommandExecutionStyle { headlessFeature, overlayOrMiniUI, openUI };

std::string_view rawValue(ZentoSuiteCommandExecutionStyle style);
std::optional<ZentoSuiteCommandExecutionStyle> zentoSuiteCommandExecutionStyleFromRawValue(std::string_view raw);

// The suite's cross-application commands, each with its delivery style
// (H headless, O overlay, U opens a view), in declaration order. The first
// word of a kind names the application that carries it out.
#define ZENTO_SUITE_COMMAND_KINDS(X) \
    X(merloSmartOffload, H) \
    X(merloBalancedOffload, H) \
    X(merloThawAll, H) \
    X(merloFreezePID, H) \
    X(merloOpenDiskLab, U) \
    X(merloOpenAppFreezer, U) \
    X(merloToggleHUD, O) \
    X(dravoAllFrozen, H) \
    X(dravoOpenCrosshair, O) \
    X(dravoToggleQuickHUD, O) \
    X(dravoProcessTree, H) \
    X(dravoInspectPID, U) \
    X(dravoOpenAnalytics24h, U) \
    X(dravoOpenStartup, U) \
    X(dravoOpenPorts, U) \
    X(thivoToggleHUD, O) \
    X(thivoOpenMemoryDisk, U) \
    X(thivoOpenThermalsPower, U) \
    X(thivoStartThermalBenchmark, U) \
    X(ansikToggleTopUp, H) \
    X(ambelToggleDictation, O) \
    X(mevroNewIdentity, H) \
    X(mevroToggleConnection, H) \
    X(ketsaToggleCapture, H) \
    X(bisraToggleExpanded, O) \
    X(brisuImportRequest, U) \
    X(hestuOpenMediaURL, U) \
    X(idrulOpenSFTPHost, U) \
    X(lubroToggleShield, H) \
    X(lubroSwitchProfile, H) \
    X(hubraRunWorkflow, H) \
    X(tromelQuickSearch, H) \
    X(tulkoSaveURL, H) \
    X(critoOpenAudioFile, U) \
    X(belsuNewBoard, U) \
    X(uvrakToggleRuler, O) \
    X(lodriTogglePlayPause, H) \
    X(lodriNextTrack, H) \
    X(lodriPreviousTrack, H) \
    X(lodriSetVolume, H) \
    X(phesoConnectDevice, U) \
    X(fenraToggleAppMute, H) \
    X(fenraMuteAllActive, H) \
    X(fenraUnmuteAll, H) \
    X(qoralAskPrompt, H) \
    X(qoralIndexFolder, H) \
    X(qoralToggleQuickBar, O) \
    X(tesvoCompose, U) \
    X(tesvoSyncNow, H) \
    X(tesvoOpenUnread, U) \
    X(zirnaOpenConnection, U) \
    X(zirnaRunQuery, H) \
    X(zirnaOpenSQLiteFile, U) \
    X(quarnStartAll, H) \
    X(quarnStopAll, H) \
    X(quarnOpenSite, U) \
    X(quarnParkFolder, H) \
    X(quarnToggleTLS, H) \
    X(hulveLockVault, H) \
    X(hulveUnlockVault, U) \
    X(hulveQuickSearch, U) \
    X(hulveCopyTOTP, H) \
    X(hulveInjectEnv, H) \
    X(tadroRefresh, H) \
    X(tadroStartAll, H) \
    X(tadroStopAll, H) \
    X(tadroOpenLogs, U) \
    X(tadroPruneDangling, H) \
    X(nomsaOpenRepo, U) \
    X(nomsaRefresh, H) \
    X(nomsaOpenWorktrees, U) \
    X(nomsaGenerateAICommit, H) \
    X(freluRefreshDrives, H) \
    X(freluEjectAllExternal, H) \
    X(freluInspectLocks, U) \
    X(freluOpenFlasher, U) \
    X(freluOpenBenchmark, U) \
    X(gorviOpenFile, U) \
    X(gorviRunSQL, H) \
    X(gorviOpenDemo, U) \
    X(kevraToggleLockdown, H) \
    X(kevraSetMode, H) \
    X(kevraSwitchProfile, H) \
    X(kevraBlockProcess, H) \
    X(kevraOpenAudit, U) \
    X(kevraSimulateAlert, U) \
    X(pavriRefresh, H) \
    X(pavriStartMachine, H) \
    X(pavriStopMachine, H) \
    X(pavriCreateSnapshot, H) \
    X(pavriLaunchBurner, U) \
    X(jarnoOpenImage, U) \
    X(jarnoQuickUpscale, H) \
    X(jarnoRemoveBackground, H) \
    X(jarnoOpenBatch, U) \
    X(celdoScanDevices, H) \
    X(celdoStartBackup, H) \
    X(celdoExportMessages, H) \
    X(celdoOpenFiles, U) \
    X(viskoScanSnapshots, H) \
    X(viskoStartCarve, U) \
    X(viskoOpenRepair, U) \
    X(viskoOpenDiskImage, U) \
    X(gurdoConnect, H) \
    X(gurdoDisconnect, H) \
    X(gurdoToggle, H) \
    X(gurdoSwitchTopology, H) \
    X(gurdoNewTorIdentity, H) \
    X(gurdoToggleKillSwitch, H) \
    X(gurdoImportURI, H) \
    X(yultaOpenPath, U) \
    X(yultaRevealPath, U) \
    X(yultaOpenDualPane, U) \
    X(yultaOpenDiff, U) \
    X(yultaOpenBatchRename, U) \
    X(yultaToggleShelf, O) \
    X(lenzaRunAll, H) \
    X(lenzaRunPlan, H) \
    X(lenzaOpenTimeTravel, U) \
    X(lenzaOpenVerify, U) \
    X(lenzaBindVolume, U) \
    X(lumethStartTaskSession, O) \
    X(lumethOpenMiniHUD, O) \
    X(lumethTogglePause, H) \
    X(lumethStopSession, H) \
    X(lumethAddFiveMinutes, H) \
    X(lumethCompleteSession, H) \
    X(lumethToggleHUD, O) \
    X(lumethToggleShield, H) \
    X(lumethToggleAmbient, H) \
    X(lumethUndockFromVorda, H) \
    X(lumethSyncProjectRules, H) \
    X(vordaOpenQuickCapture, U) \
    X(vordaOpenMiniCompanion, O) \
    X(vordaDockLumethHUD, O) \
    X(vordaSelectTask, U) \
    X(vordaCompleteTask, H) \
    X(vordaRefreshFromLumeth, H) \
    X(vordaOpenToday, U)

enum class ZentoSuiteCommandKind {
#define ZENTO_SUITE_COMMAND_KIND_CASE(name, style) name,
    ZENTO_SUITE_COMMAND_KINDS(ZENTO_SUITE_COMMAND_KIND_CASE)
#undef ZENTO_SUITE_COMMAND_KIND_CASE
};

inline constexpr std::size_t zentoSuiteCommandKindCount = 139;

// Every kind in declaration order.
const std::array<ZentoSuiteCommandKind, zentoSuiteCommandKindCount>& allZentoSuiteCommandKinds();

// The case name exactly ("merloThawAll").
std::string_view rawValue(ZentoSuiteCommandKind kind);
// The kind whose raw value equals `raw` exactly, letter case included.
std::optional<ZentoSuiteCommandKind> zentoSuiteCommandKindFromRawValue(std::string_view raw);
ZentoSuiteCommandExecutionStyle executionStyle(ZentoSuiteCommandKind kind);
bool isHeadlessFeature(ZentoSuiteCommandKind kind);
// The application the kind's first word names ("merlo..." is ZentoMerlo).
ZentoSuiteApp targetApplication(ZentoSuiteCommandKind kind);

void to_json(nlohmann::json& json, ZentoSuiteCommandKind kind);
// Throws nlohmann::json::exception for anything but one of the raw values.
void from_json(const nlohmann::json& json, ZentoSuiteCommandKind& kind);

} // namespace zentokit
