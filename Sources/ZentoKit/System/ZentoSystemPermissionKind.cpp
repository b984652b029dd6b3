/*
 * Maps each permission kind to its raw text and its settings address, and raw text back to a kind
 * by trying the forward mapping on every listed kind, so the raw texts are spelled in one place.
 */
#include "ZentoKit/System/ZentoSystemPermissionKind.hpp"

namespace zentokit {

std::string_view rawValue(ZentoSystemPermissionKind kind) {
    switch (kind) {
    case ZentoSystemPermissionKind::accessibility: return "accessibility";
    case ZentoSystemPermissionKind::screenRecording: return "screenRecording";
    case ZentoSystemPermissionKind::systemAudio: break;
    }
    // Sits after the switch so that a value outside the enumeration also gets a text.
    return "systemAudio";
}

std::optional<ZentoSystemPermissionKind> systemPermissionKindFromRawValue(std::string_view raw) {
    for (auto kind : kAllSystemPermissionKinds) {
        // The match is exact, so "Accessibility" gives no value.
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view settingsURL(ZentoSystemPermissionKind kind) {
    switch (kind) {
    case ZentoSystemPermissionKind::accessibility:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    case ZentoSystemPermissionKind::screenRecording:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    case ZentoSystemPermissionKind::systemAudio: break;
    }
    return "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";
}

} // namespace zentokit
