#pragma once

#include <optional>
#include <string_view>

namespace zentokit {

// The privacy permissions the kit knows. `id` is the raw value.
enum class ZentoSystemPermissionKind { accessibility, screenRecording, systemAudio };

inline constexpr ZentoSystemPermissionKind kAllSystemPermissionKinds[] = {
    ZentoSystemPermissionKind::accessibility, ZentoSystemPermissionKind::screenRecording,
    ZentoSystemPermissionKind::systemAudio};

std::string_view rawValue(ZentoSystemPermissionKind kind);
std::optional<ZentoSystemPermissionKind> systemPermissionKindFromRawValue(std::string_view raw);

// The address of the kind's pane in the Mac's System Settings, kept as data;
// on Linux `ZentoPermissionCenter::openSystemSettings` opens the desktop's own
// settings panel instead.
std::string_view settingsURL(ZentoSystemPermissionKind kind);

} // namespace zentokit
