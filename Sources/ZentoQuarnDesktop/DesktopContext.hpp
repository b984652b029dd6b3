#pragma once

#include "ZentoKit/Design/ZentoProductPalette.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentokit {
class ZentoAppLogger;
class ZentoAICatalogStoreAdapter;
class ZentoCreditsStoreAdapter;
class ZentoSuiteBusAccess;
} // namespace zentokit

namespace zentoquarn {

class CaughtItemsModel;
class DesktopTelemetry;
class ServerStatusModel;

// What the desktop's views are built from; everything outlives the views.
struct DesktopContext {
    std::string appName;
    zentokit::ZentoAppVersion version;
    zentokit::ZentoProductPalette palette = zentokit::ZentoProductPalette::deepEmerald;
    std::shared_ptr<zentokit::ZentoAppLogger> logger;
    ServerStatusModel* servers = nullptr;
    DesktopTelemetry* telemetry = nullptr;
    std::shared_ptr<zentokit::ZentoCreditsStoreAdapter> credits;
    std::shared_ptr<zentokit::ZentoAICatalogStoreAdapter> catalog;
    std::shared_ptr<zentokit::ZentoSuiteBusAccess> suite;
    // The user picked another interface language in one of the views.
    std::function<void()> languageChanged;
    CaughtItemsModel* caught = nullptr;
};

} // namespace zentoquarn
