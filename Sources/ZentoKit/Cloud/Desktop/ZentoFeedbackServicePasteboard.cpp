// The feedback service's clipboard read: the one part of it that reaches the
// desktop's clipboard and its image codecs, so it builds into the desktop's
// share of the kit; the rest of the service stays with the kit's foundation.
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/Desktop/Clipboard.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace zentokit {

std::optional<ZentoFeedbackScreenshot> ZentoFeedbackService::readScreenshotFromPasteboard() {
    const auto& bundle = platform::Bundle::main();
    const platform::Clipboard clipboard(
        {ZentoBinaryLocator::locate("xclip", bundle), ZentoBinaryLocator::locate("wl-paste", bundle)});
    auto png = clipboard.readImageAsPNG();
    if (!png) {
        return std::nullopt;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ZentoFeedbackScreenshot{platform::UUID(), "clipboard-" + std::to_string(seconds) + ".png", "image/png",
                                   std::move(*png)};
}

} // namespace zentokit
