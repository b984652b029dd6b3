#include "ZentoKit/Design/ZentoAppActivationDelegate.hpp"

#include <utility>

#include <QApplication>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

#include "Platform/NotificationCenter.hpp"
#include "Platform/ProcessName.hpp"
#include "ZentoKit/Design/ZentoWindowActivation.hpp"
#include "ZentoKit/Utilities/ZentoAppLogger.hpp"

namespace zentokit {

namespace {

constexpr const char* kFallbackVersion = "1.0.0";
constexpr const char* kFallbackBuild = "100";
constexpr const char* kLifecycleCategory = "lifecycle";

// Linux lets no program take the focus from another; raising and activating
// the active window is the nearest form of activating the application.
void activateApplication() {
    if (QWidget* window = QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    }
}

std::optional<std::string> stringValue(const platform::Bundle& bundle, const std::string& key) {
    const auto value = bundle.infoValue(key);
    if (value && value->is_string()) {
        return value->get<std::string>();
    }
    return std::nullopt;
}

} // namespace

ZentoAppActivationDelegate::ZentoAppActivationDelegate() : bundle_(platform::Bundle::main()) {}

ZentoAppActivationDelegate::ZentoAppActivationDelegate(platform::Bundle bundle) : bundle_(std::move(bundle)) {}

std::string ZentoAppActivationDelegate::applicationName(const platform::Bundle& bundle) {
    if (auto name = stringValue(bundle, "CFBundleDisplayName")) {
        return *name;
    }
    if (auto name = stringValue(bundle, "CFBundleName")) {
        return *name;
    }
    return platform::currentProcessName();
}

std::string ZentoAppActivationDelegate::launchMessage(const std::string& name, const ZentoAppVersion& version) {
    return name + " " + version.detailedDisplay() + " launched (" + QSysInfo::prettyProductName().toStdString() + ")";
}

void ZentoAppActivationDelegate::applicationDidFinishLaunching() {
    const std::string name = applicationName(bundle_);
    const ZentoAppVersion version = ZentoAppVersion::current(bundle_, kFallbackVersion, kFallbackBuild);
    ZentoAppLogger::shared(name)->log(ZentoLogLevel::info, kLifecycleCategory, launchMessage(name, version));
    // A Linux program needs no activation policy to show windows and a
    // launcher entry: nothing to set here.
    QTimer::singleShot(kActivationDelayMilliseconds, qApp, [] {
        activateApplication();
        bringStudioWindowToFront();
    });
}

bool ZentoAppActivationDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    activateApplication();
    if (hasVisibleWindows) {
        bringStudioWindowToFront();
    } else {
        platform::NotificationCenter::defaultCenter().post(std::string(zentoReopenStudioWindow));
    }
    return true;
}

QWidget* ZentoAppActivationDelegate::studioWindow() {
    const auto windows = ZentoWindowActivation::visibleNormalWindows();
    return windows.empty() ? nullptr : windows.front();
}

void ZentoAppActivationDelegate::bringStudioWindowToFront() {
    if (QWidget* window = studioWindow()) {
        ZentoWindowActivation::bringToFront(*window);
    }
}

} // namespace zentokit
